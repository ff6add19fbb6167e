/*
 * Implements the link to the chat client. Each request opens a conversation on its topic, asks for
 * one item and closes again. A poke is sent at once when nothing is held before it; otherwise it
 * is queued in a deque that a 100 ms timer drains oldest first. The unreachable link is reported
 * once, and the report is re-armed by the next poke that gets through. Small parsers turn the
 * answers into integers, version numbers and lists of words.
 */
#include "mirc/MircDDE.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>

namespace {

// The item of every topic but "users": two double-quote characters.
const std::string defaultItem = "\"\"";

// An answer quoted in an error message: it comes from another program, so it is cut short and
// kept to one line.
std::string Quoted(const std::string& text) {
    // Capped at 255 characters, with control characters and DEL turned into '?', so a hostile or
    // garbled answer cannot stretch or split the message.
    std::string shown = text.substr(0, 255);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return "'" + shown + "'";
}

int ToInteger(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: " 12", "12a" and values beyond int all raise, because
    // from_chars neither skips blanks nor stops at junk without saying so.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw EConvertError(Quoted(text) + " is not a valid integer value");
    }
    return value;
}

// A decimal number in the user's notation or with a point, the notation chat clients write
// their version in; blanks around it are allowed.
std::optional<double> ToFloat(std::string text) {
    // from_chars always reads a point whatever the locale, so the user's separator is turned into
    // one; in a locale using ',' the text "5,31" becomes "5.31".
    const char localePoint = *std::localeconv()->decimal_point;
    for (char& c : text) {
        if (c == localePoint) {
            c = '.';
        }
    }
    // Only spaces are trimmed, not tabs. Text made only of spaces, or empty text, gives no number.
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    if (first == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view number(text.data() + first, last - first + 1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.begin(), number.end(), value);
    // from_chars accepts "inf" and "nan", so non-finite values are rejected here as well.
    if (error != std::errc() || end != number.end() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

TMircDDE::TMircDDE(const std::string& serviceName) {
    SetDDEService(serviceName);
    heldPokeTimer.setInterval(100);
    QObject::connect(&heldPokeTimer, &QTimer::timeout, [this] { HeldPokeTimer(); });
}

// Close runs only after a successful Open; a failed Open leaves nothing to close.
std::optional<std::string> TMircDDE::Request(const std::string& topic, const std::string& item) {
    if (serviceName.empty() || !DdeClient.Open(serviceName, topic)) {
        return std::nullopt;
    }
    std::optional<std::string> answer = DdeClient.Request(item);
    DdeClient.Close();
    return answer;
}

void TMircDDE::SendCommand(const std::string& command) {
    Poke("command", defaultItem, command);
}

void TMircDDE::Poke(const std::string& topic, const std::string& item, const std::string& data) {
    if (serviceName.empty()) {
        return;
    }
    HeldPoke poke{topic, item, data};
    // Behind held pokes a poke waits its turn, so the chat client gets them in order.
    if (held.empty() && PokeNow(poke)) {
        return;
    }
    // When the poke failed and no start of the client is awaited, it is dropped and the link
    // reported unreachable.
    if (!DdeClient.ServiceStartAwaited()) {
        ReportUnreachable();
        return;
    }
    // Past the cap the newest poke is lost without a word, but the timer still runs for those
    // held.
    if (held.size() < maxHeldPokes) {
        held.push_back(std::move(poke));
    }
    if (!heldPokeTimer.isActive()) {
        heldPokeTimer.start();
    }
}

bool TMircDDE::PokeNow(const HeldPoke& poke) {
    using StartWait = platform::DdeConversation::StartWait;
    if (!DdeClient.Open(serviceName, poke.topic, StartWait::noWait)) {
        return false;
    }
    DdeClient.Poke(poke.item, poke.data);
    DdeClient.Close();
    // A poke that got through re-arms the report for the next time the client cannot be reached.
    unreachableReported = false;
    return true;
}

void TMircDDE::HeldPokeTimer() {
    // Stops at the first failure, so the rest keep their order for the next tick.
    while (!held.empty() && !serviceName.empty() && PokeNow(held.front())) {
        held.pop_front();
    }
    // Held pokes are dropped only once the awaited start is over, or the service name has been
    // cleared meanwhile.
    if (!held.empty() && (serviceName.empty() || !DdeClient.ServiceStartAwaited())) {
        held.clear();
        ReportUnreachable();
    }
    if (held.empty()) {
        heldPokeTimer.stop();
    }
}

void TMircDDE::ReportUnreachable() {
    if (unreachableReported || !problemReport) {
        return;
    }
    unreachableReported = true;
    problemReport("The chat client \"" + serviceName +
                  "\" cannot be reached: nothing serves its link, and starting it did not help; "
                  "commands to it are dropped until it serves the link.");
}

void TMircDDE::SetConnect(const std::string& server, std::uint16_t port, const std::string& channel,
                          bool activate) {
    // The fields are joined by commas: server "s", port 6667, channel "#c" and activate true give
    // "s,6667,#c,1".
    Poke("connect", defaultItem,
         server + "," + std::to_string(port) + "," + channel + "," + (activate ? "1" : "0"));
}

std::string TMircDDE::RequestStr(const std::string& topic, const std::string& item) {
    return Request(topic, item).value_or("");
}

std::vector<std::string> TMircDDE::RequestList(const std::string& topic, const std::string& item) {
    std::vector<std::string> list;
    const std::string answer = RequestStr(topic, item);
    std::size_t start = 0;
    // For example, "a  b " yields "a", "" and "b".
    for (std::size_t blank = answer.find(' '); blank != std::string::npos;
         blank = answer.find(' ', start)) {
        list.push_back(answer.substr(start, blank - start));
        start = blank + 1;
    }
    if (start < answer.size()) {
        list.push_back(answer.substr(start));
    }
    return list;
}

bool TMircDDE::TestConnection() {
    try {
        // Any exception thrown while asking counts as no connection.
        return !GetVersion().empty();
    } catch (...) {
        return false;
    }
}

int TMircDDE::GetVersionNr() {
    const std::string version = GetVersion();
    if (version.empty()) {
        return 0;
    }
    // The number follows the first blank ("mIRC 5.31"); without a blank the text starts with it.
    const std::size_t blank = version.find(' ');
    const std::size_t start = blank == std::string::npos ? 0 : blank + 1;
    // Reads at most five characters after the blank: "mIRC 5.31" gives "5.31", and 5.31 × 1000
    // rounds to 5310; lround absorbs results such as 5309.999. The range check keeps the cast
    // within int.
    const std::optional<double> number = ToFloat(version.substr(start, 5));
    if (!number || std::abs(*number * 1000) > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(std::lround(*number * 1000));
}

std::vector<std::string> TMircDDE::GetChannels() {
    std::vector<std::string> channels = RequestList("channels", defaultItem);
    for (std::string& channel : channels) {
        // "@#chan" becomes "#chan"; a name that starts with '#' or has none is left as it is.
        const std::size_t hash = channel.find('#');
        if (hash != std::string::npos && hash > 0) {
            channel.erase(0, hash);
        }
    }
    return channels;
}

std::vector<std::string> TMircDDE::GetUsers(const std::string& channel) {
    if (channel.empty()) {
        return {};
    }
    return RequestList("users", channel);
}

std::string TMircDDE::GetVersion() {
    return RequestStr("version", defaultItem);
}
std::string TMircDDE::GetNickname() {
    return RequestStr("nickname", defaultItem);
}
std::string TMircDDE::GetServer() {
    return RequestStr("server", defaultItem);
}
std::string TMircDDE::GetServerPort() {
    return RequestStr("serverport", defaultItem);
}
int TMircDDE::GetPort() {
    // An empty answer, or no answer at all, raises EConvertError too.
    return ToInteger(RequestStr("port", defaultItem));
}
std::string TMircDDE::GetConnected() {
    return RequestStr("connected", defaultItem);
}
std::string TMircDDE::GetExename() {
    return RequestStr("exename", defaultItem);
}
std::string TMircDDE::GetInifile() {
    return RequestStr("inifile", defaultItem);
}
