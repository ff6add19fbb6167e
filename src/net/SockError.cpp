/*
 * Turns error and context numbers into exception messages. ErrorText looks a number up in a fixed
 * table. RaiseSockError picks the context text, fills its placeholders through Compose with the
 * error number and the error's own text, cuts the result to the maximum length and throws it as
 * ESockError. The table is built once, on first use, and never changes.
 */
#include "net/SockError.h"

#include <cctype>
#include <unordered_map>

namespace {

// The string table, keyed by number + 5000 as the resource it stands in for was.
const std::unordered_map<int, const char*>& TextTable() {
    // A function-local static, so the table is built on the first call and shared by every later
    // one. Example: WinSock error 10063 is found under 15063, and context 20004 under 25004.
    static const std::unordered_map<int, const char*> table = {
        {15004, "Interrupted system call"},
        {15009, "Bad file number"},
        {15013, "Permission denied"},
        {15014, "Bad address"},
        {15022, "Invalid argument"},
        {15024, "Too many open files"},
        {15035, "Operation would block"},
        {15036, "Operation now in progress"},
        {15037, "Operation, already in progress"},
        {15038, "Socket operation on non-socket"},
        {15039, "Destination address required"},
        {15040, "Message too long"},
        {15041, "Protocol wrong type for socket"},
        {15042, "Bad protocol option"},
        {15043, "Protocol not supported"},
        {15044, "Socket type not supported"},
        {15045, "Operation not supported on socket"},
        {15046, "Protocol family not supported"},
        {15047, "Address family not supported by protocol family"},
        {15048, "Address already in use"},
        {15049, "Can't assign requested address"},
        {15050, "Network is down"},
        {15051, "Network is unreachable"},
        {15052, "Net dropped connection or reset"},
        {15053, "Software caused connection abort"},
        {15054, "Connection reset by peer"},
        {15055, "No buffer space available"},
        {15056, "Socket is already connected"},
        {15057, "Socket is not connected"},
        {15058, "Can't send after socket shutdown"},
        {15059, "Too many references, can't splice"},
        {15060, "Connection timed out"},
        {15061, "Connection refused"},
        {15062, "Too many levels of symbolic links"},
        {15063, "File name too long"},
        {15064, "Host is down"},
        {15065, "No Route to Host"},
        {15066, "Directory not empty"},
        {15067, "Too many processes"},
        {15068, "Too many users"},
        {15069, "Disc Quota Exceeded"},
        {15070, "Stale NFS file handle"},
        {15071, "Too many levels of remote in path"},
        {15091, "Network SubSystem is unavailable"},
        {15092, "WINSOCK DLL Version out of range"},
        {15093, "Successful WSASTARTUP not yet performed"},
        {15101, "Socket Disconnected"},
        {16001, "Host not found"},
        {16002, "Non-Authoritative Host not found"},
        {16003, "Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
        {16004, "Valid name, no data record of requested type"},
        {25001, "Error %d (%s) finding address for host"},
        {25002, "Error %d (%s) calling WSAAsyncGetHostByAddr"},
        {25003, "Error %d (%s) calling WSAAsyncGetHostByName"},
        {25004, "Error %d (%s) calling WSAAsyncGetServByName"},
        {25005, "Error %d (%s) calling WSAAsyncGetServByPort"},
        {25006, "Error %d (%s) finding host for address"},
        {25007, "Error %d (%s) Binding Socket"},
        {25008, "Error %d (%s) connecting"},
        {25009, "Error %d (%s) creating new socket"},
        {25010, "Error %d (%s) calling getpeername"},
        {25011, "Error %d (%s) calling getsockname"},
        {25012, "Error %d (%s) getting # of bytes in Receive Buffer"},
        {25013, "Error %d (%s) listining"},
        {25014, "Error %d (%s) recieving"},
        {25015, "Error %d (%s) sending"},
        {25016, "Error %d (%s) starting up WinSock"},
        {25017, "No address specified"},
        {25018, "Socket not open"},
        {25019, "Can't do reverse lookup on address 0.0.0.0"},
        {25020, "Socket Already opened"},
        {25021, "Datagram exceeds Winsock's max UDP packet size"},
        {25022, "Winsock DLL Already Loaded, Cannot change name"},
        {25023, "Invalid type for a Stream socket"},
        {25024, "Invalid type for a Datagram socket"},
        {25025, "Error %d (%s) peeking"},
        {25026, "No Socket Class Defined"},
    };
    return table;
}

// Takes the text by value and shortens that copy; a text of 255 characters or fewer comes back
// unchanged.
std::string CutToMaximum(std::string text) {
    if (text.size() > maxErrorTextLength) {
        text.resize(maxErrorTextLength);
    }
    return text;
}

// Position of a placeholder such as "%d", found without regard to case.
std::size_t FindPlaceholder(const std::string& text, char letter) {
    // Stops one character before the end, so a lone '%' at the very end is never taken for a
    // placeholder. Only the first match is reported; a second '%d' in the same text is copied as
    // it stands.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && std::toupper(static_cast<unsigned char>(text[i + 1])) == letter) {
            return i;
        }
    }
    return std::string::npos;
}

// Fills the placeholders by plain substitution: the texts come from our own table, but a
// format function is still no place for them.
std::string Compose(const std::string& text, int error) {
    // Example: context 20004 with error 10063 gives "Error 10063 (File name too long) calling
    // WSAAsyncGetServByName".
    std::size_t number = FindPlaceholder(text, 'D');
    std::size_t errorText = FindPlaceholder(text, 'S');
    // Texts without placeholders, such as "No address specified", are returned as they are and the
    // error number is dropped.
    if (number == std::string::npos && errorText == std::string::npos) {
        return text;
    }
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == number) {
            result += std::to_string(error);
            // Skips the placeholder's letter; the loop's own increment then moves past the '%'
            // pair.
            ++i;
        } else if (i == errorText) {
            // Error 0 gives an empty text here, which leaves "()" in the message.
            result += ErrorText(error);
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

}  // namespace

std::string ErrorText(int number) {
    // 0 means neither error nor context, and RaiseSockError relies on that to fall back to the
    // error's own text.
    if (number == 0) {
        return {};
    }
    auto found = TextTable().find(number + 5000);
    if (found == TextTable().end()) {
        // A number without a table entry still yields text, so an unknown context never produces
        // an empty message here.
        return "Unknown Error " + std::to_string(number);
    }
    return found->second;
}

void RaiseSockError(int error, int context) {
    std::string text = ErrorText(context);
    // With context 0 the message is the error's text alone; when both numbers are 0 it is empty.
    std::string message = text.empty() ? ErrorText(error) : Compose(text, error);
    throw ESockError(CutToMaximum(message));
}
