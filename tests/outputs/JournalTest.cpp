// The journal: the fields an event becomes, their priorities, hostile values that stay inside
// their own field, and the fields as they reach a journal socket — a socket of the test's own
// in a private mount namespace (root), or the system's journal read back with journalctl where
// one runs.
#include "outputs/journal/JournalFields.h"
#include "outputs/journal/JournalSink.h"

#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>

#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// A connection with every fact set; attackCount 5 is what becomes ZEMBRIK_COUNT=5.
WatchEvent ConnectionEvent() {
    return {.kind = EventKind::Connection,
            .time = 1797106564,
            .text = "Connection: host.example (192.0.2.7) on port 31337 tcp",
            .senderAddress = "192.0.2.7",
            .senderName = "host.example",
            .senderPort = 40000,
            .watchedPort = 31337,
            .protocol = "tcp",
            .attackCount = 5};
}

// Used to check that a field name occurs exactly once among the fields.
std::size_t CountWithPrefix(const std::vector<std::string>& fields, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(fields.begin(), fields.end(),
                      [&](const std::string& field) { return field.starts_with(prefix); }));
}

TEST(JournalFields, AConnectionGivesTheMessageAndEveryFact) {
    // Fields come in this order: MESSAGE, PRIORITY (4 is LOG_WARNING), SYSLOG_IDENTIFIER, then the
    // ZEMBRIK_ facts.
    EXPECT_EQ(JournalFields(ConnectionEvent()),
              (std::vector<std::string>{
                  "MESSAGE=Connection: host.example (192.0.2.7) on port 31337 tcp",
                  "PRIORITY=4",
                  "SYSLOG_IDENTIFIER=zembrik",
                  "ZEMBRIK_EVENT=connection",
                  "ZEMBRIK_COUNT=5",
                  "ZEMBRIK_SRC_ADDR=192.0.2.7",
                  "ZEMBRIK_SRC_HOST=host.example",
                  "ZEMBRIK_SRC_PORT=40000",
                  "ZEMBRIK_DST_PORT=31337",
                  "ZEMBRIK_PROTO=tcp",
              }));
}

TEST(JournalFields, FactsTheEventDoesNotHaveGiveNoField) {
    const std::vector<std::string> fields = JournalFields(
        {.kind = EventKind::Lockdown, .text = "Closing all open ports for 120 seconds."});
    // No sender, port or protocol gives no field for them, but ZEMBRIK_COUNT=0 is still written;
    // PRIORITY=5 is LOG_NOTICE.
    EXPECT_EQ(fields, (std::vector<std::string>{"MESSAGE=Closing all open ports for 120 seconds.",
                                                "PRIORITY=5", "SYSLOG_IDENTIFIER=zembrik",
                                                "ZEMBRIK_EVENT=lockdown", "ZEMBRIK_COUNT=0"}));
}

TEST(JournalFields, AScanNamesItsSenderAndTheRuleThatRecognisedIt) {
    const std::vector<std::string> fields = JournalFields({.kind = EventKind::Scan,
                                                           .text = "Possible PortScan Detected.",
                                                           .senderAddress = "192.0.2.7",
                                                           .scanRule = "held-ports"});
    EXPECT_EQ(CountWithPrefix(fields, "ZEMBRIK_SRC_ADDR=192.0.2.7"), 1u);
    EXPECT_EQ(CountWithPrefix(fields, "ZEMBRIK_SCAN_RULE=held-ports"), 1u);
}

TEST(JournalFields, AnEventWithASenderSaysWhetherItIsProven) {
    // Both values must give exactly one ZEMBRIK_SENDER_PROVEN field, as 1 or 0.
    for (const auto& [proven, field] : {std::pair{true, "ZEMBRIK_SENDER_PROVEN=1"},
                                        std::pair{false, "ZEMBRIK_SENDER_PROVEN=0"}}) {
        const std::vector<std::string> fields = JournalFields(
            {.kind = EventKind::Probe, .senderAddress = "192.0.2.7", .senderProven = proven});
        EXPECT_EQ(CountWithPrefix(fields, "ZEMBRIK_SENDER_PROVEN="), 1u);
        EXPECT_EQ(CountWithPrefix(fields, field), 1u);
    }
}

TEST(JournalFields, DataIsAFieldOfItsOwnEvenWhenEmpty) {
    WatchEvent event = ConnectionEvent();
    event.kind = EventKind::Data;
    event.data = "";
    // An empty payload on a Data event still gives an empty ZEMBRIK_DATA= field rather than none.
    EXPECT_EQ(CountWithPrefix(JournalFields(event), "ZEMBRIK_DATA="), 1u);
}

TEST(JournalFields, PrioritiesFollowTheWeightOfTheEvent) {
    const std::map<EventKind, int> expected = {
        {EventKind::Connection, LOG_WARNING},
        {EventKind::Data, LOG_WARNING},
        {EventKind::Disconnect, LOG_WARNING},
        {EventKind::Datagram, LOG_WARNING},
        // A probe is an attack like a connection: a filter or jail on priority must see it.
        {EventKind::Probe, LOG_WARNING},
        {EventKind::DatagramsUnseen, LOG_WARNING},
        {EventKind::AttacksFolded, LOG_WARNING},
        {EventKind::Scan, LOG_WARNING},
        {EventKind::Lockdown, LOG_NOTICE},
        {EventKind::PortDisabled, LOG_NOTICE},
        {EventKind::PortError, LOG_ERR},
        {EventKind::PortReady, LOG_INFO},
        {EventKind::PortClosed, LOG_INFO},
        {EventKind::ConnectionTimeout, LOG_INFO},
        {EventKind::Start, LOG_INFO},
        {EventKind::Stop, LOG_INFO},
    };
    // Every kind is in the table (Stop is the last).
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(EventKind::Stop) + 1);
    // EventName in the failure message names the kind whose priority differs.
    for (const auto& [kind, priority] : expected) {
        EXPECT_EQ(JournalPriority(kind), priority) << EventName(kind);
    }
}

TEST(JournalFields, HostileValuesStayInsideTheirOwnField) {
    // Line breaks followed by field names: if values were written line by line, these would become
    // extra EVENT, PRIORITY and SRC_ADDR fields.
    const std::string forged = "x\nZEMBRIK_EVENT=forged\nPRIORITY=0\nZEMBRIK_SRC_ADDR=10.0.0.1";
    WatchEvent event = ConnectionEvent();
    event.text = forged;
    event.senderName = forged;
    event.data = forged;
    const std::vector<std::string> fields = JournalFields(event);
    EXPECT_EQ(CountWithPrefix(fields, "ZEMBRIK_EVENT="), 1u);
    EXPECT_EQ(CountWithPrefix(fields, "PRIORITY="), 1u);
    EXPECT_EQ(CountWithPrefix(fields, "ZEMBRIK_SRC_ADDR="), 1u);
    for (const char* name : {"MESSAGE=", "ZEMBRIK_SRC_HOST=", "ZEMBRIK_DATA="}) {
        // Each whole forged string, line breaks included, must be the value of its own field.
        EXPECT_NE(std::find(fields.begin(), fields.end(), name + forged), fields.end()) << name;
    }
}

// A datagram socket bound at path, closed and removed at the end.
class DatagramListener {
  public:
    explicit DatagramListener(const std::string& path)
        : path(path), fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        // The address is zeroed and strncpy copies at most sun_path minus one bytes, so the path
        // stays terminated; a longer path would be cut short.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // Bound reports this result; if socket failed, fd is -1 and bind fails too.
        bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~DatagramListener() {
        close(fd);
        // A bound Unix socket leaves its file behind after close; removing it lets the next
        // listener bind the same path.
        unlink(path.c_str());
    }
    DatagramListener(const DatagramListener&) = delete;
    DatagramListener& operator=(const DatagramListener&) = delete;

    bool Bound() const { return bound; }
    // One datagram, or nothing within the time.
    std::string Receive(std::chrono::milliseconds limit) {
        pollfd readable{fd, POLLIN, 0};
        // poll returns 0 on timeout and -1 on error; either gives an empty string.
        if (poll(&readable, 1, static_cast<int>(limit.count())) != 1) {
            return {};
        }
        // The buffer holds 65536 bytes; recv on a datagram socket cuts off anything beyond that.
        std::string bytes(65536, '\0');
        const ssize_t received = recv(fd, bytes.data(), bytes.size(), 0);
        bytes.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
        return bytes;
    }

  private:
    std::string path;
    int fd;
    bool bound = false;
};

TEST(JournalAvailable, OnlyASocketCounts) {
    TempDir dir;
    // A missing path and a regular file both count as no journal; only the bound socket does.
    EXPECT_FALSE(JournalAvailable(dir.File("missing")));
    WriteFile(dir.File("plain"), "");
    EXPECT_FALSE(JournalAvailable(dir.File("plain")));
    DatagramListener listener(dir.File("socket"));
    ASSERT_TRUE(listener.Bound());
    EXPECT_TRUE(JournalAvailable(dir.File("socket")));
}

// The journal's native protocol: "NAME=value\n", or for a value holding a line break "NAME\n",
// its length as 64-bit little-endian, the value and "\n".
std::vector<std::string> JournalDatagramFields(const std::string& bytes) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t lineEnd = bytes.find('\n', at);
        if (lineEnd == std::string::npos) {
            ADD_FAILURE() << "unterminated field";
            break;
        }
        const std::string head = bytes.substr(at, lineEnd - at);
        // A line with '=' is a plain field; without one, the line is only the name and a binary
        // length follows.
        if (head.find('=') != std::string::npos) {
            fields.push_back(head);
            at = lineEnd + 1;
            continue;
        }
        std::uint64_t length = 0;
        // The eight length bytes are little-endian, so the loop reads the highest one first: bytes
        // 05 00 00 00 00 00 00 00 give length 5.
        for (int i = 7; i >= 0; --i) {
            length = (length << 8) | static_cast<unsigned char>(bytes.at(lineEnd + 1 + i));
        }
        fields.push_back(head + "=" + bytes.substr(lineEnd + 9, length));
        // Skips the 8 length bytes, the value and the "\n" that ends it.
        at = lineEnd + 9 + length + 1;
    }
    return fields;
}

// /run replaced by an empty file system for this test process alone.
class PrivateRun {
  public:
    PrivateRun() {
        // The new mount namespace is made recursively private before the tmpfs goes over /run, so
        // the mount stays in this process and the host's /run is left alone.
        ready = unshare(CLONE_NEWNS) == 0 &&
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0;
        // This is recorded before the mkdir calls, so the destructor unmounts the tmpfs even when
        // making the journal directory fails.
        mounted = ready;
        ready =
            ready && mkdir("/run/systemd", 0755) == 0 && mkdir("/run/systemd/journal", 0755) == 0;
    }
    ~PrivateRun() {
        if (mounted) {
            // A lazy detach, so the unmount happens even if something still uses /run.
            umount2("/run", MNT_DETACH);
        }
    }
    PrivateRun(const PrivateRun&) = delete;
    PrivateRun& operator=(const PrivateRun&) = delete;
    bool Ready() const { return ready; }

  private:
    bool ready = false;
    bool mounted = false;
};

TEST(JournalSink, EveryFieldReachesTheJournalSocketWhole) {
    // unshare and mount need root, and so does binding at the system's journal path.
    if (geteuid() != 0) {
        GTEST_SKIP() << "a journal socket of the test's own at the system's path needs root";
    }
    PrivateRun run;
    if (!run.Ready()) {
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    }
    // Binds at the journal's own path inside the private /run, so the sink's datagram comes to
    // this listener and not to journald.
    DatagramListener journal(journalSocketPath);
    ASSERT_TRUE(journal.Bound());
    ASSERT_TRUE(JournalAvailable());

    WatchEvent event = ConnectionEvent();
    event.senderName = "x\nZEMBRIK_EVENT=forged";
    JournalSink().Deliver(event);

    // The forged senderName needs the binary form, and the decoded datagram must equal
    // JournalFields exactly, in count and order.
    EXPECT_EQ(JournalDatagramFields(journal.Receive(std::chrono::seconds(5))),
              JournalFields(event));
}

TEST(JournalSink, EventsCanBeReadBackFromARunningJournal) {
    if (!JournalAvailable()) {
        GTEST_SKIP() << "no journal runs here (" << journalSocketPath << " is missing)";
    }
    // A unique host name, so the journalctl match finds only this entry.
    const std::string marker =
        "test-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".example";
    WatchEvent event = ConnectionEvent();
    event.senderName = marker;
    JournalSink().Deliver(event);

    QJsonObject entry;
    // journald may store the entry late, so up to 50 tries 100 ms apart; each journalctl gets 10
    // seconds and is killed if it runs longer.
    for (int attempt = 0; attempt < 50 && entry.isEmpty(); ++attempt) {
        QProcess journalctl;
        journalctl.start("journalctl", {"-o", "json", "--no-pager",
                                        QString::fromStdString("ZEMBRIK_SRC_HOST=" + marker)});
        if (!journalctl.waitForFinished(10000)) {
            journalctl.kill();
            journalctl.waitForFinished();
        }
        // With -o json each entry is one line, so the first line is the oldest match.
        const QByteArray firstLine = journalctl.readAllStandardOutput().split('\n').front();
        entry = QJsonDocument::fromJson(firstLine).object();
        if (entry.isEmpty()) {
            QThread::msleep(100);
        }
    }
    // Without root the journal may hide the entry from this user, so an empty result skips the
    // test instead of failing it.
    if (entry.isEmpty() && geteuid() != 0) {
        GTEST_SKIP() << "the journal does not let this user read the entry back";
    }
    ASSERT_FALSE(entry.isEmpty()) << "the event never reached the journal";
    EXPECT_EQ(entry.value("MESSAGE").toString().toStdString(), event.text);
    EXPECT_EQ(entry.value("SYSLOG_IDENTIFIER").toString(), "zembrik");
    // Journal fields come back as strings, so the priority is compared as "4".
    EXPECT_EQ(entry.value("PRIORITY").toString(), "4");
    EXPECT_EQ(entry.value("ZEMBRIK_EVENT").toString(), "connection");
    EXPECT_EQ(entry.value("ZEMBRIK_SRC_ADDR").toString(), "192.0.2.7");
    EXPECT_EQ(entry.value("ZEMBRIK_SRC_PORT").toString(), "40000");
    EXPECT_EQ(entry.value("ZEMBRIK_DST_PORT").toString(), "31337");
    EXPECT_EQ(entry.value("ZEMBRIK_PROTO").toString(), "tcp");
}

}  // namespace
