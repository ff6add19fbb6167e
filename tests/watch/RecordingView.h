// A WatchView that records what the watch asks of the main window, both per kind (the last
// attacker shown, the status texts, the log lines, ...) and as one ordered list of events, so
// tests can check the order of an attack's reactions.
#pragma once

#include "watch/WatchView.h"

#include <string>
#include <vector>

class RecordingView : public WatchView {
  public:
    void ShowAttackCount(int count) override {
        shownCount = count;
        events.push_back("count " + std::to_string(count));
    }
    void ShowLastAttacker(const std::string& text) override {
        lastAttacker = text;
        events.push_back("last " + text);
    }
    void CopyLastAttackerToClipboard() override {
        clipboard = lastAttacker;
        events.push_back("clipboard " + lastAttacker);
    }
    void ShowStatus(const std::string& text) override { statusTexts.push_back(text); }
    void AddLogLine(const std::string& line) override {
        logLines.push_back(line);
        events.push_back("log " + MessageOf(line));
    }
    void PlaySound(const std::string& file) override {
        sounds.push_back(file);
        events.push_back("sound " + file);
    }
    void SetTrayImage(TrayImage image) override { trayImages.push_back(image); }
    void Beep() override { ++beeps; }
    void SendCommand(const std::string& command) override {
        commands.push_back(command);
        events.push_back("command " + command);
    }
    void SetSwitchEnabled(bool enabled) override { switchStates.push_back(enabled); }
    void ShowBreakItWarning(const std::string& text) override { warnings.push_back(text); }
    void ShowWatchedPorts(const std::vector<std::string>& ports) override {
        watchedPorts = ports;
        ++watchedPortsTold;
    }

    // A log line without its "[date time zone] " stamp.
    static std::string MessageOf(const std::string& line) {
        const auto end = line.find("] ");
        return end == std::string::npos ? line : line.substr(end + 2);
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        for (const std::string& line : logLines) {
            messages.push_back(MessageOf(line));
        }
        return messages;
    }
    std::string Status() const { return statusTexts.empty() ? "" : statusTexts.back(); }

    int shownCount = -1;  // -1 until the count is first shown
    std::string lastAttacker;
    std::string clipboard;
    std::vector<std::string> statusTexts;
    std::vector<std::string> logLines;
    std::vector<std::string> sounds;
    std::vector<TrayImage> trayImages;
    int beeps = 0;
    std::vector<std::string> commands;
    std::vector<bool> switchStates;
    std::vector<std::string> warnings;
    std::vector<std::string> watchedPorts;
    int watchedPortsTold = 0;
    std::vector<std::string> events;
};
