// The user's records directory: made readable by the user alone, an existing one and its named
// files closed to others once with a sentence each, and nothing else touched.
#include "platform/StateDirectory.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// lstat gives a link's own mode rather than its target's, and the 07777 mask keeps setuid, setgid
// and sticky bits, so any stray bit makes a comparison fail; a failed lstat is reported and yields
// mode 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Builds the exact sentence KeepPrivate returns for one path it closed, e.g. "/x/zembrik was open
// to other users; it is now yours alone (0700)."
std::string Closed(const std::string& path, const char* mode) {
    return path + " was open to other users; it is now yours alone (" + mode + ").";
}

}  // namespace

// The state directory and its zembrik child are both missing; a directory created here was never
// open to others, so no sentence is returned.
TEST(KeepPrivate, MakesAMissingDirectoryAndItsParentsReadableByTheUserAlone) {
    TempDir parent;
    const std::string directory = parent.File("state/zembrik");
    EXPECT_EQ(platform::KeepPrivate(directory, {"zb2.log"}), std::vector<std::string>{})
        << "nothing was open to others";
    EXPECT_EQ(ModeOf(directory), 0700u);
}

// The directory starts at 0755 and the files at various modes, so each case shows whether a file
// is closed and whether a sentence is said.
TEST(KeepPrivate, ClosesWhatWasOpenToOthersOnceAndSaysSo) {
    TempDir parent;
    const std::string directory = parent.File("zembrik");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    struct Case {
        const char* file;
        mode_t before;
        mode_t after;
    };
    // Any group or other bit is cleared down to 0600; a file already at 0600 gets no sentence, so
    // state is listed to show that.
    const std::vector<Case> cases = {
        {"zb2.log", 0644, 0600},
        {"history.sqlite", 0640, 0600},
        {"history.sqlite-wal", 0604, 0600},
        {"state", 0600, 0600},
    };
    for (const Case& c : cases) {
        WriteFile(directory + "/" + c.file, "x");
        ASSERT_EQ(chmod((directory + "/" + c.file).c_str(), c.before), 0);
    }
    // missing is named but never created: a named file that does not exist is passed over without
    // a sentence.
    const std::vector<std::string> names = {"zb2.log", "history.sqlite", "history.sqlite-wal",
                                            "state", "missing"};
    // The directory's sentence comes first, then one per changed file in the order the names were
    // given.
    EXPECT_EQ(
        platform::KeepPrivate(directory, names),
        (std::vector<std::string>{Closed(directory, "0700"), Closed(directory + "/zb2.log", "0600"),
                                  Closed(directory + "/history.sqlite", "0600"),
                                  Closed(directory + "/history.sqlite-wal", "0600")}));
    EXPECT_EQ(ModeOf(directory), 0700u);
    for (const Case& c : cases) {
        EXPECT_EQ(ModeOf(directory + "/" + c.file), c.after) << c.file;
    }
    // A second run finds everything already private and returns nothing, so the notice is given
    // once only.
    EXPECT_EQ(platform::KeepPrivate(directory, names), std::vector<std::string>{})
        << "the next start finds nothing to say";
}

TEST(KeepPrivate, LeavesLinksAndFilesOfOtherUsersAlone) {
    TempDir parent;
    const std::string directory = parent.File("zembrik");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    const std::string elsewhere = parent.File("elsewhere");
    WriteFile(elsewhere, "");
    ASSERT_EQ(chmod(elsewhere.c_str(), 0644), 0);
    // The named log is a link to a 0644 file outside the directory.
    ASSERT_EQ(symlink(elsewhere.c_str(), (directory + "/zb2.log").c_str()), 0);
    // Only root can hand a file to another user, so the foreign-owner case runs only then.
    const bool root = geteuid() == 0;
    if (root) {
        const std::string foreign = directory + "/history.sqlite";
        WriteFile(foreign, "");
        ASSERT_EQ(chmod(foreign.c_str(), 0644), 0);
        // The file now belongs to a uid that is not root's, so KeepPrivate must leave its 0644
        // alone.
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(platform::KeepPrivate(directory, {"zb2.log", "history.sqlite"}),
              std::vector<std::string>{});
    EXPECT_EQ(ModeOf(elsewhere), 0644u) << "a link's target is not ours to change";
    if (root) {
        EXPECT_EQ(ModeOf(directory + "/history.sqlite"), 0644u);
    }
}
