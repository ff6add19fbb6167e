// Runs Debian's fail2ban-regex with the shipped Zembrik filter against a log file, for the
// tests that check which lines the filter matches. Header-only, so every test program can use it.
#pragma once

#include <QProcess>
#include <QStringList>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

// The filter as shipped in the source tree.
inline std::string ShippedFail2banFilter() {
    return std::string(ZEMBRIK_SOURCE_DIR) + "/contrib/fail2ban/filter.d/zembrik.conf";
}

// What fail2ban-regex prints for each matched line with its --out option: "msg" gives the
// matched lines, "ip" the banned addresses. Nothing when the tool cannot be run or fails.
inline std::optional<std::vector<std::string>> Fail2banRegexOut(const std::string& logPath,
                                                                const std::string& out) {
    QProcess tool;
    tool.start("fail2ban-regex",
               {"--out", QString::fromStdString(out), QString::fromStdString(logPath),
                QString::fromStdString(ShippedFail2banFilter())});
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished(5000);
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::istringstream text(tool.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}
