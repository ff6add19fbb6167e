// The port watch in-process: a recording view, the real socket layer on loopback and a scripted
// resolver (127.0.0.1 has no name unless a test gives it one). The watch's own timers are
// stopped, so tests run the ticks themselves and never wait for the real intervals.
#pragma once

#include "watch/LoopbackPeers.h"
#include "watch/PortWatch.h"
#include "watch/RecordingView.h"

#include "net/ScriptedResolver.h"
#include "support/EventPump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Runs action from the event loop as soon as condition holds, also while a handler waits inside
// a look-up; tests use it to act while the watch waits.
class WhenReady {
  public:
    WhenReady(std::function<bool()> condition, std::function<void()> action);
    ~WhenReady();
    bool Done() const { return done; }

  private:
    std::unique_ptr<class QTimer> timer;
    bool done = false;
};

class WatchFixture : public testing::Test {
  protected:
    WatchFixture();
    ~WatchFixture() override;

    PortSlot& Slot(int index) { return watch.tables.slots[index]; }
    // Applies the running configuration with these ignore entries.
    void Ignore(const std::vector<std::string>& entries);
    // Gives the slot a free port and the protocol text; its options stay the defaults.
    PortSlot& Assign(int index, const std::string& protocol);
    std::uint16_t PortOf(int index) {
        return static_cast<std::uint16_t>(std::stoi(Slot(index).port.Str()));
    }
    std::string PortText(int index) { return Slot(index).port.Str(); }

    std::vector<std::string> Messages() const { return view.Messages(); }
    // Pumps until the log holds the message (anywhere); false on time-out.
    bool WaitForMessage(const std::string& message,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Pumps until the log holds at least count lines; false on time-out.
    bool WaitForLines(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The messages logged from index first on.
    std::vector<std::string> MessagesFrom(std::size_t first) const;
    int CountOf(const std::string& message) const;

    // Pumps until the watch has closed the attacker's connection; false on time-out.
    bool ServerCloses(TcpAttacker& attacker,
                      std::chrono::milliseconds limit = std::chrono::seconds(5));

    // The PDisable tick, run as often as asked, with the real timer kept still.
    void TickPDisable(int times = 1);
    // Opens every assigned listener and forgets the lines that said so.
    void OpenPorts();

    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
    RecordingView view;
    PortWatch watch{view};
};
