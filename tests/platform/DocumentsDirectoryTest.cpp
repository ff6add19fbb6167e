// Where the shipped documents are found: beside the running program as the install lays them
// out, else in the source tree; never relative to the working directory.
#include "platform/Launcher.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The path from the running program's directory to dir, as the install records it.
std::string RelativeToProgram(const std::string& dir) {
    return QDir(QCoreApplication::applicationDirPath())
        .relativeFilePath(QString::fromStdString(dir))
        .toStdString();
}

TEST(DocumentsDirectory, InstalledBesideTheProgramComesFirst) {
    TempDir dir;
    const std::string installed = dir.File("share/zembrik/docs");
    std::filesystem::create_directories(installed);
    EXPECT_EQ(platform::DocumentsDirectory(RelativeToProgram(installed), "/source/docs"),
              installed);
}

TEST(DocumentsDirectory, WithoutAnInstallTheSourceTreeServes) {
    TempDir dir;
    ScopedWorkingDir work(dir.Path());
    // A folder of that name in the working directory must not count.
    std::filesystem::create_directories(dir.File("docs"));
    EXPECT_EQ(platform::DocumentsDirectory("../share/zembrik-not-installed/docs", "/source/docs"),
              "/source/docs");
    EXPECT_EQ(platform::DocumentsDirectory("docs", "/source/docs"), "/source/docs");
}

}  // namespace
