// Runs Debian's fail2ban-regex with the shipped Zembrik filter against a log file, for the
// tests that check which lines the filter matches. Header-only, so every test program can use it.
#pragma once

#include <QProcess>
#include <QStringList>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

// A filter as shipped in the source tree: "zembrik" for zb2.log and the journal,
// "zembrik-events" for the events file.
inline std::string ShippedFail2banFilter(const std::string& name = "zembrik") {
    return std::string(ZEMBRIK_SOURCE_DIR) + "/contrib/fail2ban/filter.d/" + name + ".conf";
}

// What fail2ban-regex prints for each matched line with its --out option: "msg" gives the
// matched lines, "ip" the banned addresses. Nothing when the tool cannot be run or fails.
inline std::optional<std::vector<std::string>> Fail2banRegexOut(
    const std::string& logPath, const std::string& out,
    const std::string& filter = ShippedFail2banFilter()) {
    QProcess tool;
    tool.start("fail2ban-regex", {"--out", QString::fromStdString(out),
                                  QString::fromStdString(logPath), QString::fromStdString(filter)});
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
