/*
 * Tracks each open descriptor with its kind, so that closing by number, by kind or altogether goes
 * through CloseSocket and drops the entry too.
 */
#include "net/SocketTable.h"

#include <unistd.h>

#include <memory>

#include "engine/ScriptServices.h"
#include "net/HttpServer.h"

namespace vz {

TagSocketTable& TagSocketTable::Of(TagTelBasic& main) {
  return ScriptService<TagSocketTable>(main, kSlotSockets);
}

bool TagSocketTable::Has(int fd, Kind kind) const {
  auto it = sockets_.find(fd);
  return it != sockets_.end() && it->second == kind;
}

namespace {

void CloseSocket(int fd, TagSocketTable::Kind kind) {
  // Forgotten before close, because the system may hand the same number to a new socket as soon as
  // it is free.
  if (kind == TagSocketTable::kHttpListener) ForgetHttpListener(fd);
  close(fd);
}

}  // namespace

bool TagSocketTable::Close(int fd) {
  auto it = sockets_.find(fd);
  if (it == sockets_.end()) return false;
  CloseSocket(fd, it->second);
  sockets_.erase(it);
  return true;
}

void TagSocketTable::CloseAll(Kind kind) {
  for (auto it = sockets_.begin(); it != sockets_.end();) {
    if (it->second == kind) {
      CloseSocket(it->first, kind);
      it = sockets_.erase(it);
    } else {
      ++it;
    }
  }
}

void TagSocketTable::CloseAll() {
  for (auto& [fd, kind] : sockets_) CloseSocket(fd, kind);
  sockets_.clear();
}

}  // namespace vz
