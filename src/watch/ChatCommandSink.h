// The chat-client link as a destination: an attack on a slot with the chat reaction sends its
// "/nuke" command, made by the watch from the attack (watch/AttackLines.h).
#pragma once

#include "events/EventSink.h"
#include "watch/WatchView.h"

class ChatCommandSink : public EventSink {
  public:
    explicit ChatCommandSink(WatchView& view) : view(view) {}
    void Deliver(const WatchEvent& event) override {
        if (!event.alarm.chatCommand.empty()) {
            view.SendCommand(event.alarm.chatCommand);
        }
    }

  private:
    WatchView& view;
};
