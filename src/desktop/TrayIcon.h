// The notification-area icon: one icon with a tool-tip, shown while the program sits in the
// tray, whose left click, double click and right click become events. Mouse actions reach the
// component as messages to a hidden window of its own, in the same order as the platform
// reports them, so the owner sees a double click as click, double click, click.
#pragma once

#include "platform/DesktopNotification.h"
#include "platform/MessageWindow.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QMenu;

class TTrayIcon : public QObject {
    Q_OBJECT
  public:
    using TNotifyEvent = std::function<void(TTrayIcon* sender)>;
    using TMouseEvent = std::function<void(TTrayIcon* sender, Qt::MouseButton button,
                                           Qt::KeyboardModifiers shift, int x, int y)>;

    // The messages the hidden window understands; lParam of the callback message names the
    // mouse action.
    static constexpr unsigned CallbackMessage = platform::WM_USER + 1;
    static constexpr unsigned RefreshMessage = platform::WM_USER + 2;
    static constexpr platform::LParam WM_LBUTTONUP = 0x0202;
    static constexpr platform::LParam WM_LBUTTONDBLCLK = 0x0203;
    static constexpr platform::LParam WM_RBUTTONUP = 0x0205;

    static constexpr int MaxToolTipLength = 62;

    // What is handed to the notification area on every add and modify, rebuilt each time.
    struct IconData {
        platform::WindowHandle window = 0;
        unsigned callbackMessage = 0;
        QIcon icon;
        QString toolTip;
    };

    // How often each notification-area operation was attempted, successful or not.
    struct NotifyCounts {
        int adds = 0;
        int modifies = 0;
        int removes = 0;
    };

    // Whether the desktop has a notification area now. Without one an owner keeps its window
    // reachable another way. Tests stand in a tray where the platform has none.
    static inline std::function<bool()> systemTrayAvailable = [] {
        return QSystemTrayIcon::isSystemTrayAvailable();
    };

    explicit TTrayIcon(QObject* owner = nullptr);
    ~TTrayIcon() override;

    bool Active() const { return active; }
    void SetActive(bool value);

    // There is no form designer at run time, so the design-mode display switch does nothing.
    bool ShowDesigning() const { return false; }
    void SetShowDesigning(bool) {}

    const QIcon& Icon() const { return icon; }
    void SetIcon(const QIcon& image);

    const QString& ToolTip() const { return toolTip; }
    // Keeps the first 62 characters.
    void SetToolTip(const QString& text);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnRightClick;
    QMenu* PopupMenu = nullptr;  // not owned

    // The notification-area operations; each returns whether the platform accepted it. Adding
    // fails where no notification area exists (a headless machine).
    bool Add();
    bool Refresh();
    bool Remove();

    // A desktop notification: straight from the session's notification service, which takes
    // its hints and replaces a tagged bubble; where there is no session bus, from the icon
    // while it is in the notification area; otherwise nothing.
    void ShowMessage(const platform::Notification& notification);

    platform::WindowHandle WindowHandle() const { return window.Handle(); }
    const IconData& LastIconData() const { return iconData; }
    const NotifyCounts& Counts() const { return counts; }

  private:
    platform::MessageResult WindowProc(unsigned message, platform::WParam wParam,
                                       platform::LParam lParam);
    void RightClick();
    void FillIconData();
    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    void Post(platform::LParam mouseAction);

    bool active = false;
    QIcon icon;
    QString toolTip;
    IconData iconData;
    NotifyCounts counts;
    QSystemTrayIcon trayIcon;  // a child, so tests can reach its activation signal
    platform::MessageWindow window;
    platform::DesktopNotifier notifier;
};
