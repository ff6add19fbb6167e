/*
 * Reads and writes the registry file's text form. ParseRegistryText walks the text line by line,
 * skips blank and ';' lines, opens a key for each bracketed section through NormalizeKeyPath and
 * hands every other line to ParseValueLine, which uses ReadQuoted for the name and for a quoted
 * text value. A bad line becomes a problem entry and reading goes on with the next one.
 * FormatRegistryText goes the other way: it writes each key's section and quotes names and texts
 * with Quote, which undoes what ReadQuoted does. Dword data is kept as its literal text, tagged
 * Other, and written back unquoted.
 */
#include "platform/RegistryText.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace platform {
namespace {

constexpr std::string_view blanks = " \t";
constexpr std::string_view dwordPrefix = "dword:";

// Returns an empty view when the text is all blanks, so callers can test empty() instead of
// comparing with npos.
std::string_view TrimLeft(std::string_view text) {
    const std::size_t first = text.find_first_not_of(blanks);
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view Trim(std::string_view text) {
    text = TrimLeft(text);
    // After TrimLeft the text is either empty or starts with a non-blank. When it is empty,
    // find_last_not_of gives npos, npos + 1 wraps to 0, and substr(0, 0) stays empty.
    return text.substr(0, text.find_last_not_of(blanks) + 1);
}

// Reads the quoted text at the start of rest, undoing the escapes, and moves rest past it.
// Error messages describe the fault without quoting the file's bytes, so a damaged file cannot
// put arbitrary text into a log line.
std::optional<std::string> ReadQuoted(std::string_view& rest, std::string& text) {
    // Callers only get here once they have checked that rest starts with '"'.
    rest.remove_prefix(1);  // the opening quote
    // Clearing matters because the caller's string may already hold an earlier name or value.
    text.clear();
    while (!rest.empty()) {
        const char c = rest.front();
        rest.remove_prefix(1);
        // A nullopt result means success; a returned string is the error message.
        if (c == '"') {
            return std::nullopt;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        if (rest.empty()) {
            break;
        }
        const char escaped = rest.front();
        rest.remove_prefix(1);
        switch (escaped) {
            case '\\':
            case '"':
                text += escaped;
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            // Any other escape, such as \x, rejects the whole line.
            default:
                return "unknown escape sequence";
        }
    }
    return "missing closing quote";
}

// Accepts only the prefix (compared through EqualNoCase) followed by exactly eight hex digits, 14
// characters in all, as in dword:0000003c. The text dword:3c fails the length test and is then
// rejected as not being a quoted text.
bool IsDwordData(std::string_view data) {
    if (data.size() != dwordPrefix.size() + 8 ||
        !EqualNoCase(data.substr(0, dwordPrefix.size()), dwordPrefix)) {
        return false;
    }
    return std::all_of(data.begin() + dwordPrefix.size(), data.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A trimmed line of the form "name"="text" or "name"=dword:XXXXXXXX.
std::optional<std::string> ParseValueLine(std::string_view line, RegistryValue& value) {
    // The caller passes only trimmed, non-empty lines that are neither comments nor sections, so
    // front() has a character to read.
    if (line.front() != '"') {
        return "neither a key, a value nor a comment";
    }
    std::string_view rest = line;
    if (auto error = ReadQuoted(rest, value.name)) {
        return error;
    }
    // Blanks are allowed on both sides of '='.
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') {
        return "no '=' after the value name";
    }
    rest = TrimLeft(rest.substr(1));
    // The dword form is tried first because it has no quote. Since the line is already trimmed,
    // anything after the eight digits breaks the length test.
    if (IsDwordData(rest)) {
        value.kind = RegistryValue::Kind::Other;
        value.data = rest;
        return std::nullopt;
    }
    if (rest.empty() || rest.front() != '"') {
        return "the value is neither a quoted text nor dword:XXXXXXXX";
    }
    if (auto error = ReadQuoted(rest, value.data)) {
        return error;
    }
    // The line was trimmed, so trailing blanks are already gone and any character left here is
    // real text.
    if (!rest.empty()) {
        return "text after the closing quote";
    }
    return std::nullopt;
}

// Escapes the same five characters that ReadQuoted unescapes, so reading the output back gives the
// same text; for example, a"b is written as "a\"b".
std::string Quote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
            case '\\':
                quoted += "\\\\";
                break;
            case '"':
                quoted += "\\\"";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                quoted += c;
        }
    }
    return quoted + '"';
}

}  // namespace

ParsedRegistryText ParseRegistryText(std::string_view text) {
    ParsedRegistryText result;
    std::optional<std::string> currentKey;  // none before the first section or after a bad one
    int lineNumber = 0;
    // A final line without '\n' ends at text.size(). A trailing '\n' moves pos to text.size(),
    // which ends the loop without producing an extra empty line.
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);  // written on Windows
        }
        line = Trim(line);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            // A section must end in ']' and its inside must pass NormalizeKeyPath. If either check
            // fails, currentKey becomes empty, so the values that follow are reported instead of
            // being filed under the previous key.
            currentKey = line.back() == ']' ? NormalizeKeyPath(line.substr(1, line.size() - 2))
                                            : std::nullopt;
            if (currentKey) {
                // The key is created even if no values follow, so an empty section still exists
                // after reading.
                result.image.CreateKey(*currentKey);
            } else {
                result.problems.push_back({lineNumber, "not a valid key name"});
            }
            continue;
        }
        RegistryValue value;
        // A malformed line is reported as malformed even outside a key; only a well-formed value
        // without a valid key gets the "outside any valid key" message.
        if (auto error = ParseValueLine(line, value)) {
            result.problems.push_back({lineNumber, *error});
        } else if (!currentKey) {
            result.problems.push_back({lineNumber, "a value outside any valid key"});
        } else {
            result.image.SetValue(*currentKey, std::move(value));
        }
    }
    return result;
}

std::string FormatRegistryText(const RegistryImage& image) {
    std::string text;
    for (const RegistryKeyEntry& key : image.Keys()) {
        if (key.values.empty() && image.HasSubKeys(key.path)) {
            continue;  // exists through its sub-keys
        }
        // A blank line goes between sections, never before the first one.
        if (!text.empty()) {
            text += '\n';
        }
        text += '[' + key.path + "]\n";
        for (const RegistryValue& value : key.values) {
            text += Quote(value.name) + '=';
            // Non-String data, such as dword:0000003c, is written exactly as it was stored on
            // reading.
            text += value.kind == RegistryValue::Kind::String ? Quote(value.data) : value.data;
            text += '\n';
        }
    }
    return text;
}

}  // namespace platform
