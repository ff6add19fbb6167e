// Opening documents and help topics with the desktop's default application, the stand-in for
// starting "notepad zb2.log" and friends by command line. Always an argument vector, never a
// shell; a missing program or file fails silently. Also finds where the shipped documents are.
#pragma once

#include <functional>
#include <string>

class QObject;

namespace platform {

// Opens a file with the desktop's default application (xdg-open).
void OpenDocument(const std::string& path);
// The same, telling failed(why) when no program could show it (xdg-open missing, or it found no
// viewer); failed is dropped with the context object, and an opener still running ends with it.
void OpenDocument(const std::string& path, QObject* context,
                  std::function<void(const std::string& why)> failed);

// Opens the HTML help file at the anchor of a help topic ("topic-10").
void OpenHelpTopic(const std::string& helpFile, int topic);

// Where the shipped documents are: installedRelative, a path relative to the running program's
// own directory as the install lays it out ("../share/zembrik/docs"), when it exists there;
// otherwise sourceDir, for a program run from its build directory. Never the working directory,
// which can be anywhere.
std::string DocumentsDirectory(const std::string& installedRelative, const std::string& sourceDir);

}  // namespace platform
