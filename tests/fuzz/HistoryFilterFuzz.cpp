// libFuzzer target for what `--history` takes from the command line: the starting time and the
// sender filter. No text crashes them; an age lies between now and 100,000 days before it; a
// date prints as a UTC time; a filter's SQL has one value for each placeholder, and the sender's
// and kind's texts reach it only as values.
#include "history/HistoryFilter.h"

#include "FuzzInput.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> fields = FuzzFields(data, size);
    if (fields.empty()) {
        return 0;
    }
    // 2026-12-01T00:00:00Z
    constexpr std::int64_t now = 1796083200LL * 1000 * 1000;
    constexpr std::int64_t day = 86400LL * 1000 * 1000;
    if (const std::optional<std::int64_t> since = ParseSince(fields[0], now)) {
        const char last = fields[0].empty() ? ' ' : fields[0].back();
        if (last == 'm' || last == 'h' || last == 'd') {
            FuzzCheck(*since <= now && *since > now - 100000 * day, "an age is bounded");
        } else {
            const std::string text = TimeText(*since);
            FuzzCheck(text.size() == 27 && text.back() == 'Z', "a date prints as UTC");
        }
    }
    const HistoryFilter filter{.fromMicroseconds = ParseSince(fields[0], now),
                               .sender = fields.size() > 1 ? fields[1] : "",
                               .kind = fields.size() > 2 ? fields[2] : ""};
    for (const SqlCondition& condition : {AttackCondition(filter), IncidentCondition(filter)}) {
        FuzzCheck(condition.sql.count('?') == condition.values.size(),
                  "one value for each placeholder");
        FuzzCheck(!condition.sql.contains(';') && !condition.sql.contains("--"),
                  "the sender's text is a value, not SQL");
    }
    return 0;
}
