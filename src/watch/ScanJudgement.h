// The port-scan guard's judgement of one attack: the rule by which it reveals a scan, and whether
// the evidence that made it a scan proves who scanned (connections only) or only claims it.
#pragma once

#include <string>
#include <string_view>

struct ScanJudgement {
    std::string_view rule{};  // empty: no scan
    bool senderProven = false;
    // The watched ports that made the scan: "21/tcp, 22/tcp, 23/tcp".
    std::string ports{};

    bool IsScan() const { return !rule.empty(); }
};
