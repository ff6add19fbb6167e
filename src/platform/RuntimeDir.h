// The per-user private runtime directory: where the chat-client link's sockets and the
// single-instance marker live. Only the user can reach it, so no other user can pose as a chat
// client, read what the program sends, or block or raise our instance.
#pragma once

#include <optional>
#include <string>

namespace platform {

// $XDG_RUNTIME_DIR when it holds an absolute path, else runtime-<host name> in the user's
// state directory, $XDG_STATE_HOME/zembrik (created when missing, its parents as usual). Nothing
// when that directory is not a private directory of ours (MakePrivateDir).
std::optional<std::string> RuntimeDir();

// The program's own folder in RuntimeDir(), "zembrik" (created when missing), where its files
// stay out of the way of other programs of the user; nothing when either is not private.
std::optional<std::string> AppRuntimeDir();

// Creates `path` with mode 0700 when it is missing, then checks that it is a real directory
// (not a link), owned by us and closed to group and others. An existing directory is never
// changed: one that fails the check is refused, since someone else may have prepared it.
bool MakePrivateDir(const std::string& path);

}  // namespace platform
