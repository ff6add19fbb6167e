// What the port watch shows through the main window.
#include "app/MainWindowView.h"

#include "app/LogWindow.h"
#include "app/MainWindowDesign.h"
#include "app/MessageBoxes.h"
#include "app/WatchStateText.h"
#include "desktop/TrayIcon.h"
#include "mirc/MircDDE.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>

// Each paced text gets a reader that returns what its widget shows and a writer that draws a new
// text; PacedText decides when the writer runs, so a flood of attacks redraws each widget at most
// once per interval.
MainWindowView::MainWindowView(QMainWindow& window, MainWindowDesign& design,
                               const std::unique_ptr<TMircDDE>& chatLink)
    : window(window),
      design(design),
      chatLink(chatLink),
      attackCountText([this] { return this->design.NukeCount->text(); },
                      [this](const QString& text) {
                          // The box is written before the tray is refreshed because the tray's
                          // tool-tip is built from the count this box shows.
                          this->design.NukeCount->setText(text);
                          RefreshTray();
                      }),
      lastAttackerText([this] { return this->design.LastNukeAddress->text(); },
                       [this](const QString& text) {
                           this->design.LastNukeAddress->setText(text);
                           // A copy made while the newest attacker was still waiting marks the
                           // box, so it is selected again once that attacker is finally drawn.
                           if (lastAttackerCopied) {
                               this->design.LastNukeAddress->selectAll();
                           }
                       }),
      statusText([this] { return this->window.statusBar()->currentMessage(); },
                 [this](const QString& text) { this->window.statusBar()->showMessage(text); }) {}

// SetNow sets the text and then flushes, which stops the timer, so no older waiting count can
// replace this one later.
void MainWindowView::ShowAttackCountNow(int count) {
    attackCountText.SetNow(QString::number(count));
}

void MainWindowView::ShowStatusNow(const std::string& text) {
    statusText.SetNow(QString::fromStdString(text));
}

void MainWindowView::FlushPacedTexts() {
    attackCountText.Flush();
    lastAttackerText.Flush();
    statusText.Flush();
}

void MainWindowView::ShowAttackCount(int count) {
    attackCountText.Set(QString::number(count));
}

void MainWindowView::ShowLastAttacker(const std::string& text) {
    // A new attacker has not been copied yet, so the earlier selection must not carry over to its
    // box.
    lastAttackerCopied = false;
    lastAttackerText.Set(QString::fromStdString(text));
}

void MainWindowView::CopyLastAttackerToClipboard() {
    // The newest attacker may still wait to be shown; its box is selected once it is.
    lastAttackerCopied = true;
    design.LastNukeAddress->selectAll();
    // Text() gives the waiting text if there is one, so the clipboard gets the newest attacker
    // even before its box shows it.
    QApplication::clipboard()->setText(lastAttackerText.Text());
}

void MainWindowView::ShowStatus(const std::string& text) {
    statusText.Set(QString::fromStdString(text));
}

void MainWindowView::AddLogLine(const std::string& line) {
    design.LogWindow->AppendLine(QString::fromStdString(line));
}

void MainWindowView::PlaySound(const std::string& file) {
    NukeSound.Play(file);
}

void MainWindowView::SetTrayImage(TrayImage image) {
    // A blank image takes precedence over both other images in RefreshTray, which lets the tray
    // flash.
    trayBlank = image == TrayImage::Blank;
    RefreshTray();
}

void MainWindowView::ShowWatchedPorts(const std::vector<std::string>& ports) {
    if (watchedPorts == ports) {
        return;  // told every second; most times nothing changed
    }
    watchedPorts = ports;
    design.WatchState->setText(WatchStateText(ports));
    design.WatchState->setToolTip(WatchStateHint(ports));
    // An empty list means no port is watched, so the field turns bold red.
    design.WatchState->setStyleSheet(ports.empty() ? "color: #b00000; font-weight: bold;" : "");
    RefreshTray();
}

void MainWindowView::RefreshTray() {
    if (design.TrayIcon == nullptr) {
        return;  // the count is shown while the window is still being built
    }
    // Unknown ports (nullopt) count as watching. For example, a known empty list gives the greyed
    // icon unless the tray is blank.
    const bool notWatching = watchedPorts && watchedPorts->empty();
    const QIcon& image = trayBlank     ? design.blankicon
                         : notWatching ? design.notWatchingIcon
                                       : design.applicationIcon;
    // The icon is set only when its image differs, judged by cache key.
    if (image.cacheKey() != design.TrayIcon->Icon().cacheKey()) {
        design.TrayIcon->SetIcon(image);
    }
    // Until the ports are known, the tool-tip keeps the one the design set.
    if (!watchedPorts) {
        return;
    }
    const QString toolTip = TrayToolTipText(*watchedPorts, design.NukeCount->text());
    if (toolTip != trayToolTip) {
        trayToolTip = toolTip;
        design.TrayIcon->SetToolTip(toolTip);
    }
}

void MainWindowView::Beep() {
    QApplication::beep();
}

void MainWindowView::SendCommand(const std::string& command) {
    // This is a reference to the window's pointer, so it is checked at each call: no link exists
    // before start-up or after closing.
    if (chatLink) {
        chatLink->SendCommand(command);
    }
}

void MainWindowView::SetSwitchEnabled(bool enabled) {
    design.PortSniffer->setEnabled(enabled);
}

void MainWindowView::ShowBreakItWarning(const std::string& text) {
    ShowWarningNo(&window, QString::fromStdString(text));
}
