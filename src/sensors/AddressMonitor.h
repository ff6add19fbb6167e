// Keeps an OwnAddresses table current through rtnetlink: a dump of every address when it opens,
// then the system's notices as addresses come and go. When notices were lost (the socket's
// buffer overflowed), it reads the whole table again. Needs no privilege.
#pragma once

#include "sensors/OwnAddresses.h"

#include <string>

class AddressMonitor {
  public:
    // Opens the socket and reads every address into `addresses`; Failure() says why not.
    explicit AddressMonitor(OwnAddresses& addresses);
    ~AddressMonitor();
    AddressMonitor(const AddressMonitor&) = delete;
    AddressMonitor& operator=(const AddressMonitor&) = delete;

    bool IsOpen() const { return socket >= 0; }
    const std::string& Failure() const { return failure; }
    int FileDescriptor() const { return socket; }
    // Applies the notices waiting, without blocking; true when the table changed.
    bool ReadNotices();

  private:
    bool RequestDump();
    // Reads one message batch; -1 when nothing waits or on error, otherwise 1 when the table
    // changed and 0 when not. Sets dumpDone at the dump's end.
    int ReadBatch(bool& dumpDone);
    bool Apply(const void* message);

    OwnAddresses& addresses;
    int socket = -1;
    std::string failure;
};
