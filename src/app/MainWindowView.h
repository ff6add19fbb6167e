// What the port watch shows through the main window: the stats boxes and the status bar (their
// texts paced, so a flood of attacks does not redraw them for every attack), the log window, the
// clipboard, sounds, the tray image, the chat-client link and the warning box.
#pragma once

#include "app/PacedText.h"
#include "watch/WatchView.h"

#include "platform/SoundPlayer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class MainWindowDesign;
class QMainWindow;
class TMircDDE;

class MainWindowView : public WatchView {
  public:
    // The window's controls are read when shown through, so they may be built afterwards;
    // chatLink is the window's link, which exists between its start-up and its closing.
    MainWindowView(QMainWindow& window, MainWindowDesign& design,
                   const std::unique_ptr<TMircDDE>& chatLink);

    // The program's own texts (start-up, clearing), shown at once; no older attack's text
    // that waits may overwrite them later.
    void ShowAttackCountNow(int count);
    void ShowStatusNow(const std::string& text);
    // Shows the stats boxes' and the status bar's waiting texts now instead of at the end of
    // their interval.
    void FlushPacedTexts();

    // WatchView.
    void ShowAttackCount(int count) override;
    void ShowLastAttacker(const std::string& text) override;
    void CopyLastAttackerToClipboard() override;
    void ShowStatus(const std::string& text) override;
    void AddLogLine(const std::string& line) override;
    void PlaySound(const std::string& file) override;
    void SetTrayImage(TrayImage image) override;
    void Beep() override;
    void SendCommand(const std::string& command) override;
    void SetSwitchEnabled(bool enabled) override;
    void ShowBreakItWarning(const std::string& text) override;
    void ShowWatchedPorts(const std::vector<std::string>& ports) override;

  private:
    // The tray icon's tool-tip and, unless it flashes blank, its image follow the count of
    // attacks and the watched ports.
    void RefreshTray();

    QMainWindow& window;
    MainWindowDesign& design;
    const std::unique_ptr<TMircDDE>& chatLink;
    PacedText attackCountText;
    PacedText lastAttackerText;
    PacedText statusText;
    // The newest last attacker was copied to the clipboard: its box shows it selected.
    bool lastAttackerCopied = false;
    // Unknown (nullopt) until the ports were first opened.
    std::optional<std::vector<std::string>> watchedPorts;
    bool trayBlank = false;
    QString trayToolTip;
    platform::SoundPlayer NukeSound;
};
