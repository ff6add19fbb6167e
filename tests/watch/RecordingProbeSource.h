// A probe source of the test's own for the watch's packet watcher: it records what it is asked
// (the ports at its start and every change of them) and hands the test the function by which a
// real watcher posts its findings.
#pragma once

#include "sensors/ProbeSource.h"
#include "watch/StealthScanWatch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct SourceRecord {
    int made = 0;
    std::string refusal;                            // what Start answers; empty: it starts
    std::vector<std::vector<std::uint16_t>> ports;  // given at Start, then by SetPorts
    ProbeSource::FindingSink post;
    bool running = false;
};

class RecordingProbeSource : public ProbeSource {
  public:
    RecordingProbeSource(SourceRecord& record, FindingSink sink) : record(record) {
        ++record.made;
        record.post = std::move(sink);
    }
    ~RecordingProbeSource() override { record.running = false; }
    std::string Start(const std::vector<std::uint16_t>& ports) override {
        record.ports.push_back(ports);
        record.running = record.refusal.empty();
        return record.refusal;
    }
    void SetPorts(const std::vector<std::uint16_t>& ports) override {
        record.ports.push_back(ports);
    }

  private:
    SourceRecord& record;
};

inline StealthScanWatch::SourceMaker RecordingSources(SourceRecord& record) {
    return [&record](ProbeSource::FindingSink sink) {
        return std::make_unique<RecordingProbeSource>(record, std::move(sink));
    };
}
