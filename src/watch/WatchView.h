// The one door through which the port watch reaches the main window: the stats boxes, the
// status bar, the log window, the clipboard, sounds, the tray icon, the chat-client link and
// message boxes. The main window implements it with widgets; tests implement it with a recorder.
#pragma once

#include <string>
#include <vector>

class WatchView {
  public:
    enum class TrayImage { ApplicationIcon, Blank };

    virtual ~WatchView() = default;

    virtual void ShowAttackCount(int count) = 0;                 // NukeCount
    virtual void ShowLastAttacker(const std::string& text) = 0;  // LastNukeAddress
    // Copies exactly what the last-attacker box shows.
    virtual void CopyLastAttackerToClipboard() = 0;
    virtual void ShowStatus(const std::string& text) = 0;
    // Appends one finished log line to the log window.
    virtual void AddLogLine(const std::string& line) = 0;
    virtual void PlaySound(const std::string& file) = 0;
    virtual void SetTrayImage(TrayImage image) = 0;
    virtual void Beep() = 0;
    // Sends a command through the chat-client link.
    virtual void SendCommand(const std::string& command) = 0;
    // The on/off switch cannot be clicked while ports are being opened or closed.
    virtual void SetSwitchEnabled(bool enabled) = 0;
    // The modal "Warning" box with the single button "&No".
    virtual void ShowBreakItWarning(const std::string& text) = 0;
    // The ports watched now (PortListeners::WatchedPorts), told after anything that may have
    // changed them; none at all is a state the user must see.
    virtual void ShowWatchedPorts(const std::vector<std::string>& ports) = 0;
};
