// The port-scan guard's judgement of one attack: the rule by which it reveals a scan, and whether
// the evidence that made it a scan proves who scanned (connections only) or only claims it.
#pragma once

#include <string_view>

struct ScanJudgement {
    std::string_view rule{};  // empty: no scan
    bool senderProven = false;

    bool IsScan() const { return !rule.empty(); }
};
