// The private runtime directory: taken from XDG_RUNTIME_DIR or made in the user's state
// directory, and refused whenever it is not a directory only we can reach.
#include "platform/RuntimeDir.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// lstat does not follow a symbolic link, so a link reports its own mode. The mask keeps the
// permission bits along with the setuid, setgid and sticky bits.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

}  // namespace

TEST(RuntimeDir, ComesFromXdgRuntimeDirWhenThatIsPrivate) {
    TempDir dir;
    // A new temporary directory's mode depends on the umask, so it is set to 0700 explicitly.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
    ScopedEnv xdg("XDG_RUNTIME_DIR", dir.Path());
    EXPECT_EQ(platform::RuntimeDir(), dir.Path());
}

TEST(RuntimeDir, IsRefusedWhenGroupOrOthersCanReachIt) {
    TempDir dir;
    ScopedEnv xdg("XDG_RUNTIME_DIR", dir.Path());
    // Each mode gives group or others at least one bit. Even 0701, which only lets others search,
    // is refused.
    for (mode_t mode : {0755, 0750, 0710, 0701, 0777}) {
        ASSERT_EQ(chmod(dir.Path().c_str(), mode), 0);
        EXPECT_EQ(platform::RuntimeDir(), std::nullopt) << std::oct << mode;
        // RuntimeDir only checks the mode; it never changes it.
        EXPECT_EQ(ModeOf(dir.Path()), mode) << "a refused directory is left as it was";
    }
}

TEST(RuntimeDir, FallsBackToAPrivateDirectoryOfTheUsersOwnNamedAfterTheMachine) {
    TempDir home;
    const std::string stateHome = home.File("state");
    ScopedEnv state("XDG_STATE_HOME", stateHome);
    // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
    // terminated even if it is cut short.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // The fallback is a directory under XDG_STATE_HOME whose name ends with this machine's host
    // name.
    const std::string expected = stateHome + "/zembrik/runtime-" + host;
    // What another user may have prepared in the shared /tmp plays no part.
    const std::string oldFallback = "/tmp/zembrik-" + std::to_string(geteuid());
    // Unset, and relative (which the XDG rules say to ignore).
    for (const char* value : {static_cast<const char*>(nullptr), "relative/dir"}) {
        // ScopedEnv needs a value to set, so the unset case first sets an empty value and then
        // removes it.
        ScopedEnv xdg("XDG_RUNTIME_DIR", value ? value : "");
        if (!value) {
            unsetenv("XDG_RUNTIME_DIR");  // ScopedEnv still puts the old value back
        }
        // Both passes give the same path. The second pass finds the directory the first one made,
        // and still accepts it.
        EXPECT_EQ(platform::RuntimeDir(), expected);
        EXPECT_TRUE(std::filesystem::is_directory(expected));
        EXPECT_EQ(ModeOf(expected), 0700u);
        EXPECT_EQ(ModeOf(stateHome + "/zembrik"), 0700u) << "made readable by the user alone";
    }
    // AppRuntimeDir gives a result here too, built on the same fallback.
    EXPECT_NE(platform::AppRuntimeDir(), std::nullopt);
    EXPECT_NE(platform::RuntimeDir(), oldFallback);
}

TEST(MakePrivateDir, CreatesAMissingDirectoryWithMode0700) {
    TempDir parent;
    const std::string path = parent.File("private");
    // A directory that is missing is made, and true is returned.
    ASSERT_TRUE(platform::MakePrivateDir(path));
    EXPECT_EQ(ModeOf(path), 0700u);
    EXPECT_TRUE(platform::MakePrivateDir(path)) << "an existing private directory is fine";
}

TEST(MakePrivateDir, RefusesWhatIsNotAPrivateDirectoryOfOurs) {
    TempDir parent;
    const std::string open = parent.File("open");
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);  // whatever the umask
    const std::string target = parent.File("target");
    // The link's target is a private directory in its own right; what is refused below is the
    // symbolic link that points to it.
    ASSERT_TRUE(platform::MakePrivateDir(target));
    const std::string link = parent.File("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string file = parent.File("file");
    WriteFile(file, "");
    ASSERT_EQ(chmod(file.c_str(), 0700), 0);

    // The directory that others can open is refused, as are the link, a plain file even with mode
    // 0700, and a path whose parents are missing, since those parents are not made.
    for (const std::string& path : {open, link, file, parent.File("missing/parent/dir")}) {
        EXPECT_FALSE(platform::MakePrivateDir(path)) << path;
    }
}
