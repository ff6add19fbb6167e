/*
 * Starts the capture helper with posix_spawn and connects it through a pair of sequenced-packet
 * Unix sockets: the helper gets one end as its standard input, and the caller gets the other end
 * back in socket. It returns zero on success, or the spawn error with helper reset to -1.
 */
#include "sensors/HelperSpawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

int SpawnHelper(const std::string& helperPath, pid_t& helper, int& socket) {
    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of any program this process runs; the helper still gets its
    // end, because the copy that dup2 makes onto standard input does not keep the close-on-exec
    // flag.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return errno;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    // The helper must die with Zembrik (it asks for SIGTERM then) and must not inherit a
    // blocked or ignored signal from this process.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    // An empty mask means the helper starts with no signal blocked; without the two flags below,
    // posix_spawn ignores both of these settings.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // argv needs non-const char*, so the path is copied rather than cast.
    std::string program = helperPath;
    char* arguments[] = {program.data(), nullptr};
    char* emptyEnvironment[] = {nullptr};
    // posix_spawn, unlike posix_spawnp, uses the path as given and never searches for it.
    const int error = posix_spawn(&helper, helperPath.c_str(), &actions, &attributes, arguments,
                                  emptyEnvironment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Closed on both paths: if this process kept a copy of the helper's end, reads on socket would
    // never see end of file after the helper exits.
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        helper = -1;
        return error;
    }
    socket = ends[0];
    return 0;
}
