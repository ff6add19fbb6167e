#include "platform/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>

namespace platform {

struct DesktopNotifier::ShownIds {
    std::map<std::string, uint> byTag;
};

namespace {

// Whether the session says where its bus is: the variable, or the bus in the runtime directory.
// Without either, the D-Bus library would try to start a bus for the display (autolaunch), a
// process for nothing on a headless machine, so no connection is tried at all.
bool SessionBusAnnounced() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + "/bus");
}

}  // namespace

DesktopNotifier::DesktopNotifier() : shown(std::make_shared<ShownIds>()) {
    // The bus connection starts a thread whose event loop needs descriptors of its own; made at
    // start-up, it never has to be made during a flood that has taken every descriptor, where
    // GLib would end the program for want of one.
    if (SessionBusAnnounced()) {
        QDBusConnection::sessionBus();
    }
}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::SessionBusConnected() {
    return SessionBusAnnounced() && QDBusConnection::sessionBus().isConnected();
}

void DesktopNotifier::Show(const Notification& notification) {
    if (!SessionBusConnected()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    const uint replacesId =
        notification.tag.empty() ? 0u : shown->byTag[notification.tag];  // 0: a new bubble
    // The launcher's entry gives the bubble the program's name and icon; the urgency hint is
    // a byte, as the service expects.
    const QVariantMap hints{
        {"desktop-entry", QString("org.zembrik.Zembrik")},
        {"urgency", QVariant::fromValue(static_cast<uchar>(notification.urgency))},
        {"category", QString::fromStdString(notification.category)},
    };
    // Services may read a body as markup; what an attacker chose must not become a link.
    call << QString("Zembrik") << replacesId << QString("zembrik")
         << QString::fromStdString(notification.title)
         << QString::fromStdString(notification.text).toHtmlEscaped() << QStringList() << hints
         << notification.expireMilliseconds;
    call.setAutoStartService(false);  // a missing service is no reason to start one
    if (notification.tag.empty()) {
        bus.send(call);
        return;
    }
    // The service names the bubble in its reply; the next one of the tag replaces it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [shown = shown, tag = notification.tag](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<uint> reply = *finished;
                         if (reply.isValid()) {
                             shown->byTag[tag] = reply.value();
                         }
                         finished->deleteLater();
                     });
}

}  // namespace platform
