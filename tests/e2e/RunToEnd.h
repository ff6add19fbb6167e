// Running a tool that a test needs (nmap, unshare, nsenter) to its end, never waiting for ever.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

// Runs the program to its end; its exit code, -1 when it did not finish within the limit (it is
// killed then) or did not exit normally.
int RunToEnd(const QString& program, const QStringList& arguments,
             std::chrono::milliseconds limit = std::chrono::seconds(30));
