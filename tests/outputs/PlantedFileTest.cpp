// What another user may plant in a shared directory (such as /tmp) under the name of the log
// "zb2.log" or of the events file: neither file follows a link there, writes into a FIFO, a
// socket or a device, or appends to a file of another user. Each refusal is one clear line, the
// file stays closed and the window keeps every line.
#include "outputs/eventsfile/JsonLinesSink.h"
#include "events/EventLog.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A user id that is not ours, standing for the user who planted the file.
constexpr uid_t otherUser = 65534;
const std::string precious = "precious line\n";

// A private directory for the victim, and beside it a world-writable sticky one, as /tmp is.
class SharedDirectory {
  public:
    SharedDirectory() {
        EXPECT_EQ(mkdir(Path().c_str(), 0700), 0);
        EXPECT_EQ(chmod(Path().c_str(), 01777), 0);
        WriteFile(victim, precious);
    }
    std::string Path() const { return dir.File("shared"); }
    std::string File(const std::string& name) const { return Path() + "/" + name; }

    TempDir dir;
    const std::string victim = dir.File("victim");
};

// Puts something at path; false (with a reason) when it cannot be made here.
using Plant = std::function<bool(const SharedDirectory& shared, const std::string& path,
                                 std::string& whyNot)>;

bool AsOtherUser(const std::string& path, std::string& whyNot) {
    if (geteuid() != 0) {
        whyNot = "a file of another user needs root to make (chown)";
        return false;
    }
    return lchown(path.c_str(), otherUser, otherUser) == 0;
}

bool BindSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    const int socketDescriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        bind(socketDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(socketDescriptor);  // the socket file stays
    return bound;
}

struct Planted {
    const char* name;
    Plant plant;
    const char* reason;  // in the refusal line
};

void PrintTo(const Planted& planted, std::ostream* out) {
    *out << planted.name;
}

const Planted plantedThings[] = {
    {"OtherUsersLinkToOurFile",
     [](const SharedDirectory& shared, const std::string& path, std::string& whyNot) {
         return symlink(shared.victim.c_str(), path.c_str()) == 0 && AsOtherUser(path, whyNot);
     },
     "symbolic link of another user"},
    {"OurOwnLinkInTheSharedDirectory",
     [](const SharedDirectory& shared, const std::string& path, std::string&) {
         return symlink(shared.victim.c_str(), path.c_str()) == 0;
     },
     "symbolic link in a directory every user may write to"},
    {"OtherUsersFifo",
     [](const SharedDirectory&, const std::string& path, std::string& whyNot) {
         return mkfifo(path.c_str(), 0666) == 0 && AsOtherUser(path, whyNot);
     },
     "not a regular file"},
    {"Fifo",
     [](const SharedDirectory&, const std::string& path, std::string&) {
         return mkfifo(path.c_str(), 0666) == 0;
     },
     "not a regular file"},
    {"Socket",
     [](const SharedDirectory&, const std::string& path, std::string&) { return BindSocket(path); },
     "not a regular file"},
    {"OtherUsersFile",
     [](const SharedDirectory&, const std::string& path, std::string& whyNot) {
         WriteFile(path, precious);
         return AsOtherUser(path, whyNot);
     },
     "file of another user"},
};

// One of the two files, opened at path, given one event, and closed again.
struct Written {
    bool opened = false;
    std::vector<std::string> problems;  // the lines said about the file
};

Written WriteTheLog(const std::string& path) {
    std::vector<std::string> shown;
    EventLog log([&](const std::string& line) { shown.push_back(line); });
    CaptureStderr();
    log.Open(path);
    Written written;
    written.opened = log.IsOpen();
    log.LogMessage("Connection: 192.0.2.1 on port 31337 tcp");
    log.Close();
    const std::string errors = GetCapturedStderr();
    for (std::size_t start = 0, end; (end = errors.find('\n', start)) != std::string::npos;
         start = end + 1) {
        written.problems.push_back(errors.substr(start, end - start));
    }
    EXPECT_EQ(shown.size(), 1u) << "the window keeps every line";
    return written;
}

Written WriteTheEventsFile(const std::string& path) {
    Written written;
    JsonLinesSink sink([&](const std::string& problem) { written.problems.push_back(problem); });
    written.opened = sink.Open(path);
    sink.Deliver({.kind = EventKind::Connection,
                  .text = "Connection: 192.0.2.1 on port 31337 tcp",
                  .senderAddress = "192.0.2.1"});
    sink.Close();
    return written;
}

struct Writer {
    const char* name;
    const char* fileName;
    Written (*write)(const std::string& path);
};

const Writer writers[] = {{"Log", "zb2.log", WriteTheLog},
                          {"EventsFile", "zb-events.jsonl", WriteTheEventsFile}};

class PlantedFileTest : public testing::TestWithParam<std::tuple<Writer, Planted>> {};

TEST_P(PlantedFileTest, IsRefusedWithOneClearLineAndReceivesNothing) {
    const auto& [writer, planted] = GetParam();
    SharedDirectory shared;
    const std::string path = shared.File(writer.fileName);
    std::string whyNot;
    if (!planted.plant(shared, path, whyNot)) {
        if (!whyNot.empty()) {
            GTEST_SKIP() << whyNot;
        }
        FAIL() << "could not plant " << planted.name << " at " << path;
    }
    // A reader waiting at the other end of a FIFO, as the planting user would be.
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    const int reader = S_ISFIFO(status.st_mode) ? open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;

    const Written written = writer.write(path);

    EXPECT_FALSE(written.opened);
    ASSERT_EQ(written.problems.size(), 1u);
    EXPECT_NE(written.problems[0].find(path), std::string::npos) << written.problems[0];
    EXPECT_NE(written.problems[0].find(planted.reason), std::string::npos) << written.problems[0];
    EXPECT_EQ(ReadFile(shared.victim), precious);
    if (S_ISREG(status.st_mode)) {
        EXPECT_EQ(ReadFile(path), precious);
    }
    if (reader >= 0) {
        char byte = 0;
        EXPECT_LE(read(reader, &byte, 1), 0) << "a line reached the FIFO's reader";
        close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(InASharedStickyDirectory, PlantedFileTest,
                         testing::Combine(testing::ValuesIn(writers),
                                          testing::ValuesIn(plantedThings)),
                         [](const testing::TestParamInfo<PlantedFileTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A device reached through the user's own link in a private directory (the link itself may be
// followed) is refused all the same.
TEST(PlantedFile, ADeviceBehindTheUsersOwnLinkIsRefused) {
    for (const Writer& writer : writers) {
        TempDir dir;
        const std::string path = dir.File(writer.fileName);
        ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
        const Written written = writer.write(path);
        EXPECT_FALSE(written.opened) << writer.name;
        ASSERT_EQ(written.problems.size(), 1u) << writer.name;
        EXPECT_NE(written.problems[0].find("not a regular file"), std::string::npos)
            << written.problems[0];
    }
}

// The ordinary cases still work: a new file, and the user's own file, both appended to.
TEST(PlantedFile, TheUsersOwnFileOrNoneIsAppendedTo) {
    for (const Writer& writer : writers) {
        TempDir dir;
        const std::string fresh = dir.File(writer.fileName);
        EXPECT_TRUE(writer.write(fresh).opened) << writer.name;
        const std::string own = dir.File(std::string("own-") + writer.fileName);
        WriteFile(own, precious);
        const Written written = writer.write(own);
        EXPECT_TRUE(written.opened) << writer.name;
        EXPECT_TRUE(written.problems.empty()) << writer.name;
        EXPECT_EQ(ReadFile(own).rfind(precious, 0), 0u) << writer.name;
        EXPECT_GT(ReadFile(own).size(), precious.size()) << writer.name;
    }
}

}  // namespace
