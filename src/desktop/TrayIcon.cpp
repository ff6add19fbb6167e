// The tray icon over QSystemTrayIcon. Qt's activation signals are turned into callback messages
// posted to the hidden window rather than handled directly, so that every mouse action runs
// from the message loop, one after the other, as the platform's notifications would.
#include "desktop/TrayIcon.h"

#include <QCursor>
#include <QMenu>

#include <algorithm>

TTrayIcon::TTrayIcon(QObject* owner)
    : QObject(owner),
      trayIcon(this),
      window([this](unsigned message, platform::WParam wParam, platform::LParam lParam) {
          return WindowProc(message, wParam, lParam);
      }) {
    connect(&trayIcon, &QSystemTrayIcon::activated, this, &TTrayIcon::OnActivated);
}

TTrayIcon::~TTrayIcon() {
    if (active) {
        Remove();
    }
}

void TTrayIcon::SetActive(bool value) {
    if (value == active) {
        return;
    }
    active = value;
    if (active) {
        Add();
    } else {
        Remove();
    }
}

void TTrayIcon::SetIcon(const QIcon& image) {
    if (&image == &icon) {
        return;
    }
    icon = image;
    Refresh();
}

void TTrayIcon::SetToolTip(const QString& text) {
    qsizetype length = std::min<qsizetype>(text.size(), MaxToolTipLength);
    // Never leave half of a surrogate pair at the end.
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    toolTip = text.left(length);
    Refresh();
}

void TTrayIcon::FillIconData() {
    iconData.window = window.Handle();
    iconData.callbackMessage = CallbackMessage;
    iconData.icon = icon;
    iconData.toolTip = toolTip;
}

void TTrayIcon::ShowMessage(const platform::Notification& notification) {
    // The icon's own messages carry neither hints nor a bubble to replace.
    if (!platform::DesktopNotifier::SessionBusConnected() && trayIcon.isVisible() &&
        QSystemTrayIcon::supportsMessages()) {
        trayIcon.showMessage(QString::fromStdString(notification.title),
                             QString::fromStdString(notification.text), QSystemTrayIcon::Warning);
    } else {
        notifier.Show(notification);
    }
}

bool TTrayIcon::Add() {
    FillIconData();
    ++counts.adds;
    bool added = false;
    if (QSystemTrayIcon::isSystemTrayAvailable() && !trayIcon.isVisible()) {
        trayIcon.setIcon(iconData.icon);
        trayIcon.setToolTip(iconData.toolTip);
        trayIcon.show();
        added = trayIcon.isVisible();
    }
    // An icon activated before its properties were set up gets them once the message loop
    // has caught up.
    if (toolTip.isEmpty()) {
        platform::PostMessageA(window.Handle(), RefreshMessage, 0, 0);
    }
    return added;
}

bool TTrayIcon::Refresh() {
    FillIconData();
    // While inactive only the stored values change; the next add uses them.
    if (!active) {
        return false;
    }
    ++counts.modifies;
    if (!trayIcon.isVisible()) {
        return false;
    }
    trayIcon.setIcon(iconData.icon);
    trayIcon.setToolTip(iconData.toolTip);
    return true;
}

bool TTrayIcon::Remove() {
    ++counts.removes;
    if (!trayIcon.isVisible()) {
        return false;
    }
    trayIcon.hide();
    return true;
}

platform::MessageResult TTrayIcon::WindowProc(unsigned message, platform::WParam wParam,
                                              platform::LParam lParam) {
    if (message == RefreshMessage) {
        SetToolTip(toolTip);
        return 0;
    }
    if (message != CallbackMessage) {
        return platform::DefWindowProcA(message, wParam, lParam);
    }
    switch (lParam) {
        case WM_LBUTTONUP:
            if (OnClick) {
                OnClick(this);
            }
            break;
        case WM_LBUTTONDBLCLK:
            if (OnDblClick) {
                OnDblClick(this);
            }
            break;
        case WM_RBUTTONUP:
            RightClick();
            break;
        default:
            break;  // moves, button downs and the middle button mean nothing here
    }
    return 0;
}

void TTrayIcon::RightClick() {
    const QPoint cursor = QCursor::pos();
    if (PopupMenu) {
        // Let the application catch up first, so the menu opens over an up-to-date screen and
        // closes when the user clicks elsewhere.
        platform::ProcessPendingMessages();
        PopupMenu->exec(cursor);
    }
    if (OnRightClick) {
        OnRightClick(this, Qt::RightButton, Qt::NoModifier, cursor.x(), cursor.y());
    }
}

void TTrayIcon::Post(platform::LParam mouseAction) {
    platform::PostMessageA(window.Handle(), CallbackMessage, 0, mouseAction);
}

void TTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            Post(WM_LBUTTONUP);
            break;
        case QSystemTrayIcon::DoubleClick:
            // Qt has already reported the first click as a Trigger; the double click brings
            // the double-click message and the second button release.
            Post(WM_LBUTTONDBLCLK);
            Post(WM_LBUTTONUP);
            break;
        case QSystemTrayIcon::Context:
            Post(WM_RBUTTONUP);
            break;
        default:
            break;
    }
}
