#include "platform/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {

void ShowDesktopNotification(const std::string& title, const std::string& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    const int serverDefaultTimeout = -1;
    // Services may read a body as markup; what an attacker chose must not become a link.
    call << QString("Zembrik") << 0u << QString("zembrik") << QString::fromStdString(title)
         << QString::fromStdString(text).toHtmlEscaped() << QStringList() << QVariantMap()
         << serverDefaultTimeout;
    call.setAutoStartService(false);  // a missing service is no reason to start one
    bus.send(call);
}

}  // namespace platform
