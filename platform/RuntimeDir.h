// The runtime directory: where the single-instance lock file and the named
// event files live, so that other processes of the same user find them.
// Chosen as $VUZIR_RUNTIME_DIR, else $XDG_RUNTIME_DIR/vuzir, else
// /tmp/vuzir-$UID; created with mode 0700. Any thread; no shared state.
#pragma once
#include <string>
#include <string_view>

namespace vz {

// Returns the runtime directory, created when missing; empty when it cannot
// be created or is not a directory of ours (a symlink or another user's
// directory in /tmp is refused, so nobody can plant our lock or events).
std::string RuntimeDir();

// The path of a named object in the directory: '/' in the name becomes '_'
// so that a name never leaves the directory. Blanks are kept.
std::string RuntimePath(const std::string& dir, std::string_view name, std::string_view suffix);

}  // namespace vz
