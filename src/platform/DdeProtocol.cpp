/*
 * Implements the link's wire format and where a service's socket lives. ComposeDdeLine escapes
 * each field before joining with tabs, so no field carries a raw tab or newline, and SplitDdeLine,
 * which cuts at raw tabs first and unescapes after, gets back the same fields. DdeSocketPath
 * checks the name, finds the runtime directory, lower-cases the name and checks the length.
 */
#include "platform/DdeProtocol.h"

#include "platform/RuntimeDir.h"

#include <sys/un.h>

#include <algorithm>

namespace platform {

std::string EscapeDdeField(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string UnescapeDdeField(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Past the end, next is NUL, so a lone trailing backslash falls to the else branch and is
        // kept; an unknown escape such as backslash-q is copied as both characters.
        const char next = i + 1 < field.size() ? field[i + 1] : '\0';
        if (field[i] == '\\' && (next == '\\' || next == 't' || next == 'n' || next == 'r')) {
            text += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
            // Skips the escape letter already turned into its character.
            ++i;
        } else {
            text += field[i];
        }
    }
    return text;
}

std::string ComposeDdeLine(std::span<const std::string_view> fields) {
    std::string line;
    // Every field after the first gets its separator, empty or not: an empty field is still a
    // field, and the tab is all that marks it.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += '\t';
        }
        line += EscapeDdeField(fields[i]);
    }
    return line + '\n';
}

std::string ComposeDdeLine(std::initializer_list<std::string_view> fields) {
    return ComposeDdeLine(std::span(fields.begin(), fields.size()));
}

std::vector<std::string> SplitDdeLine(std::string_view line) {
    std::vector<std::string> fields;
    for (;;) {
        // The last field has no tab after it: find gives npos and substr takes the rest. For "a",
        // tab, tab, "b" this yields "a", "" and "b"; an empty line yields one empty field.
        const std::size_t tab = line.find('\t');
        fields.push_back(UnescapeDdeField(line.substr(0, tab)));
        if (tab == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(tab + 1);
    }
}

bool IsValidDdeServiceName(std::string_view name) {
    // ASCII only, whatever the locale says a letter is.
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    };
    // "." and ".." pass the character check but would name the socket directory itself or its
    // parent.
    return !name.empty() && name != "." && name != ".." && std::ranges::all_of(name, allowed);
}

std::optional<std::string> DdeSocketDir() {
    const std::optional<std::string> runtimeDir = RuntimeDir();
    if (!runtimeDir) {
        return std::nullopt;
    }
    return *runtimeDir + "/zembrik-dde";
}

std::optional<std::string> DdeSocketPath(std::string_view service) {
    if (!IsValidDdeServiceName(service)) {
        return std::nullopt;
    }
    const std::optional<std::string> dir = DdeSocketDir();
    if (!dir) {
        return std::nullopt;
    }
    std::string name(service);
    // ASCII-only lower-casing, so "Chat" and "chat" reach the same socket.
    std::ranges::transform(name, name.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    const std::string path = *dir + "/" + name;
    // A path cut to fit the address would name another file.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace platform
