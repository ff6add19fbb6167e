/*
 * Checks for a journal socket and queues each logged event's fields to the sink's writer thread,
 * which sends every field list of a batch in one sd_journal_sendv call.
 */
#include "outputs/journal/JournalSink.h"

#include "outputs/journal/JournalFields.h"

#include <sys/stat.h>
#include <sys/uio.h>
// The source line of this call would tell a reader of the journal nothing about an attack.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace {

void SendToJournal(const std::vector<std::string>& fields) {
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    for (const std::string& field : fields) {
        // The iovecs point into the strings without copying them, so fields must stay alive until
        // the send returns.
        parts.push_back({const_cast<char*>(field.data()), field.size()});
    }
    sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
}

}  // namespace

bool JournalAvailable(const std::string& socketPath) {
    struct stat status {};
    // A path that exists but is not a socket, such as a regular file, counts as no journal.
    return stat(socketPath.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

JournalSink::JournalSink()
    : writer([](std::vector<Fields>& batch) {
          for (const Fields& fields : batch) {
              SendToJournal(fields);
          }
      }) {}

void JournalSink::Deliver(const WatchEvent& event) {
    if (!event.unlogged) {
        writer.Queue(JournalFields(event));
    }
}
