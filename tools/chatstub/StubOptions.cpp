/*
 * Turns the chat stub's command line into StubOptions. Arguments are read from left to right, and
 * an option's value is the argument after it. Answers from --answer and from --answers files go
 * into one map keyed by the lower-cased topic or by "topic:item"; a later answer for the same key
 * replaces the earlier one. Any unknown option, missing value, malformed answer, unreadable file
 * or bad number throws std::invalid_argument with a message for the user.
 */
#include "StubOptions.h"

#include "platform/DdeProtocol.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <stdexcept>
#include <string_view>

const char* const stubUsage = R"(Usage: zembrik-chatstub [options]
A stand-in chat client: serves a service name of the chat-client link, prints every poke it
receives and answers requests. It listens on $XDG_RUNTIME_DIR/zembrik-dde/SERVICE.

  --service NAME        service name to serve (default "mirc")
  --answer TOPIC=TEXT   answer requests on TOPIC with TEXT (repeatable);
                        TOPIC:ITEM=TEXT answers that item only (e.g. users:#zembrik=a b)
  --answers FILE        read TOPIC=TEXT lines from FILE; TEXT is escaped as on the wire
                        (\\ \t \n \r); empty lines and lines starting with # are skipped
  --delay-ms N          wait N milliseconds before every answer
  --silent              accept conversations but never read or answer them
  --refuse              answer ERR to every topic
  --conversations N     serve N conversations, then exit
  --help                show this text

Output: one line per poke on stdout, flushed at once:
  POKE <topic> <item> <text>      e.g.  POKE command "" /nuke 0 127.0.0.1 4000 tcp
Backslashes and control characters in the fields are written as \\, \t, \n, \r and \xHH.
Requests without an answer, and anything unreadable, are answered ERR.
)";

namespace {

// Only ASCII A–Z change, with no locale involved; every other byte is kept as it is.
std::string Lowered(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// Topic names are compared without case, as chat clients do; items exactly.
std::string AnswerKey(const std::string& topic, const std::string& item) {
    // Topic "Users" with item "#zembrik" gives "users:#zembrik", and with an empty item it gives
    // "users".
    return item.empty() ? Lowered(topic) : Lowered(topic) + ":" + item;
}

void AddAnswer(StubOptions& options, std::string_view keyAndText, bool escaped) {
    const std::size_t equals = keyAndText.find('=');
    // equals == 0 rejects an empty topic such as "=text", while "users=" is allowed and answers
    // with empty text.
    if (equals == std::string_view::npos || equals == 0) {
        throw std::invalid_argument("expected TOPIC=TEXT, got \"" +
                                    platform::EscapeDdeField(keyAndText) + "\"");
    }
    const std::string key(keyAndText.substr(0, equals));
    const std::string_view text = keyAndText.substr(equals + 1);
    // The split is at the first colon, so "users:#a:b" gives topic "users" and item "#a:b"; the
    // item keeps its case.
    const std::size_t colon = key.find(':');
    const std::string topic = key.substr(0, colon);
    const std::string item = colon == std::string::npos ? "" : key.substr(colon + 1);
    options.answers[AnswerKey(topic, item)] =
        escaped ? platform::UnescapeDdeField(text) : std::string(text);
}

void ReadAnswers(StubOptions& options, const std::string& file) {
    // A line holding only "\r" is not empty and has no '=', so it throws.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::invalid_argument("cannot read " + file);
    }
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            AddAnswer(options, line, true);
        }
    }
}

long ToCount(std::string_view option, const std::string& text) {
    long count = 0;
    // Text that is empty, has a sign or space in front, has anything after the digits (such as
    // "12ms"), is negative or too large for long throws.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || count < 0) {
        throw std::invalid_argument(std::string(option) + " needs a number, not \"" + text + "\"");
    }
    return count;
}

}  // namespace

std::optional<std::string> StubOptions::AnswerFor(const std::string& topic,
                                                  const std::string& item) const {
    // The item's own key is tried before the key for the whole topic. With an empty item both keys
    // are the same.
    for (const std::string& key : {AnswerKey(topic, item), AnswerKey(topic, "")}) {
        if (const auto found = answers.find(key); found != answers.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

StubOptions ParseStubOptions(int argc, char** argv) {
    StubOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // value() moves i past the value, so the value is never read as an option. It throws when
        // the option is the last argument.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(std::string(option) + " needs a value");
            }
            return argv[++i];
        };
        // --help does not stop parsing, so a bad option after it still throws. A repeated scalar
        // option keeps its last value.
        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--service") {
            options.service = value();
        } else if (option == "--answer") {
            AddAnswer(options, value(), false);
        } else if (option == "--answers") {
            ReadAnswers(options, value());
        } else if (option == "--delay-ms") {
            options.delay = std::chrono::milliseconds(ToCount(option, value()));
        } else if (option == "--silent") {
            options.silent = true;
        } else if (option == "--refuse") {
            options.refuse = true;
        } else if (option == "--conversations") {
            options.conversations = ToCount(option, value());
        } else {
            throw std::invalid_argument("unknown option " + std::string(option));
        }
    }
    return options;
}
