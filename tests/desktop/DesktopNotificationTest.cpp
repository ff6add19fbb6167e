// Notifications go straight to the session's notification service, with their hints, and a
// summary replaces the previous summary's bubble: here a private session bus with a stand-in
// service that records what it is asked.
#include "desktop/TrayIcon.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <optional>

namespace {

// The part of the notification service's interface the program calls.
class RecordingNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Notification {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    std::vector<Notification> received;

  public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        received.push_back({appName, replacesId, summary, body, hints});
        // A replaced bubble keeps its id, as services do; a new one gets the next.
        return replacesId != 0 ? replacesId : 100 + static_cast<uint>(received.size());
    }
};

// A session bus of the test's own, ended with the test.
class PrivateSessionBus {
  public:
    PrivateSessionBus() {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000)) {
            address = daemon.readLine().trimmed();
        }
    }
    ~PrivateSessionBus() {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    std::optional<QString> Address() const {
        return address.isEmpty() ? std::nullopt : std::optional<QString>(address);
    }

  private:
    QProcess daemon;
    QString address;
};

// One session bus for the whole test program: Qt makes its session connection once.
class DesktopNotification : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
            return;
        }
        bus = new PrivateSessionBus;
        if (bus->Address()) {
            // The program's own connection to the session bus is made on first use, from this
            // variable.
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus->Address()->toUtf8());
        }
    }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override {
        if (!bus) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        ASSERT_TRUE(bus->Address()) << "the session bus did not start";
        serviceSide.emplace(QDBusConnection::connectToBus(*bus->Address(), "service"));
        ASSERT_TRUE(serviceSide->isConnected());
        ASSERT_TRUE(serviceSide->registerObject("/org/freedesktop/Notifications", &service,
                                                QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serviceSide->registerService("org.freedesktop.Notifications"));
    }
    void TearDown() override {
        if (serviceSide) {
            serviceSide->unregisterService("org.freedesktop.Notifications");
            serviceSide->unregisterObject("/org/freedesktop/Notifications");
            QDBusConnection::disconnectFromBus("service");
        }
    }

    // Shows the notification and waits until the service has it.
    RecordingNotificationService::Notification ShowAndWait(
        TTrayIcon& tray, const platform::Notification& notification) {
        const std::size_t before = service.received.size();
        tray.ShowMessage(notification);
        if (!QTest::qWaitFor([&] { return service.received.size() > before; }, 10000)) {
            ADD_FAILURE() << "the service did not get \"" << notification.title << "\"";
            return {};
        }
        return service.received.back();
    }

    static inline PrivateSessionBus* bus = nullptr;
    std::optional<QDBusConnection> serviceSide;
    RecordingNotificationService service;
};

TEST_F(DesktopNotification, TheServiceShowsTheTextAsPlainTextWithTheProgramsHints) {
    TTrayIcon tray;  // never added: the offscreen platform has no tray
    const auto shown =
        ShowAndWait(tray, {"Zembrik: attack", "Connection: <a href='x'>evil</a> & co"});
    EXPECT_EQ(shown.appName.toStdString(), "Zembrik");
    EXPECT_EQ(shown.replacesId, 0u);
    EXPECT_EQ(shown.summary.toStdString(), "Zembrik: attack");
    EXPECT_EQ(shown.body.toStdString(), "Connection: &lt;a href='x'&gt;evil&lt;/a&gt; &amp; co");
    EXPECT_EQ(shown.hints.value("desktop-entry").toString(), "org.zembrik.Zembrik");
    EXPECT_EQ(shown.hints.value("category").toString(), "network");
    EXPECT_EQ(shown.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(shown.hints.value("urgency").value<uchar>(), 1);
}

TEST_F(DesktopNotification, ASummaryReplacesThePreviousSummaryAndNothingElse) {
    using Urgency = platform::Notification::Urgency;
    TTrayIcon tray;
    ShowAndWait(tray, {"Zembrik: attack", "one"});
    EXPECT_EQ(
        ShowAndWait(tray, {"Zembrik: attacks", "first", Urgency::Normal, "network", "summary"})
            .replacesId,
        0u);
    const uint firstSummary = 100 + 2;
    // The reply naming the first summary's bubble must have arrived before the next is sent.
    QTest::qWait(500);
    const auto lockdown = ShowAndWait(tray, {"Zembrik: port scan", "closing", Urgency::Critical});
    EXPECT_EQ(lockdown.replacesId, 0u);
    EXPECT_EQ(lockdown.hints.value("urgency").value<uchar>(), 2);
    EXPECT_EQ(
        ShowAndWait(tray, {"Zembrik: attacks", "second", Urgency::Normal, "network", "summary"})
            .replacesId,
        firstSummary);
}

}  // namespace

#include "DesktopNotificationTest.moc"
