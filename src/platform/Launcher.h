// Opening documents and help topics with the desktop's default application, the stand-in for
// starting "notepad zb2.log" and friends by command line. Always an argument vector, never a
// shell; a missing program or file fails silently.
#pragma once

#include <string>

namespace platform {

// Opens a file with the desktop's default application (xdg-open).
void OpenDocument(const std::string& path);

// Opens the HTML help file at the anchor of a help topic ("topic-10").
void OpenHelpTopic(const std::string& helpFile, int topic);

}  // namespace platform
