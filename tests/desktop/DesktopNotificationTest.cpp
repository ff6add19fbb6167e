// Notifications where no tray icon carries them go straight to the session's notification
// service: here a private session bus with a stand-in service that records what it is asked.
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
        QString summary;
        QString body;
    };
    std::vector<Notification> received;

  public Q_SLOTS:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        received.push_back({appName, summary, body});
        return static_cast<uint>(received.size());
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

TEST(DesktopNotification, WithoutATrayIconTheServiceShowsTheTextAsPlainText) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.Address()) << "the session bus did not start";
    // The program's own connection to the session bus is made on first use, from this variable.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address()->toUtf8());

    QDBusConnection serviceSide = QDBusConnection::connectToBus(*bus.Address(), "service");
    ASSERT_TRUE(serviceSide.isConnected());
    RecordingNotificationService service;
    ASSERT_TRUE(serviceSide.registerObject("/org/freedesktop/Notifications", &service,
                                           QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceSide.registerService("org.freedesktop.Notifications"));

    TTrayIcon tray;  // never added: the offscreen platform has no tray
    tray.ShowMessage("Zembrik: attack", "Connection: <a href='x'>evil</a> & co");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.received.empty(); }, 10000));
    ASSERT_EQ(service.received.size(), 1u);
    EXPECT_EQ(service.received[0].appName.toStdString(), "Zembrik");
    EXPECT_EQ(service.received[0].summary.toStdString(), "Zembrik: attack");
    EXPECT_EQ(service.received[0].body.toStdString(),
              "Connection: &lt;a href='x'&gt;evil&lt;/a&gt; &amp; co");
}

}  // namespace

#include "DesktopNotificationTest.moc"
