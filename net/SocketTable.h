// The sockets one script instance opened (TCP, UDP and HTTP connections).
//
// Handles that scripts pass are operating-system descriptors, so every
// built-in that uses, closes or writes a socket first asks this table: a
// number the script did not open gives an error and touches nothing. The
// table lives in the main script's kSlotSockets slot, is used only by the
// line's run thread and closes what is left when the instance ends.
#pragma once
#include <map>

#include "engine/TagTelBasic.h"

namespace vz {

class TagSocketTable final : public TagScriptService {
 public:
  // HTTP listeners are also in the process-wide listener table, which
  // forgets them when they close.
  enum Kind { kTcp, kUdp, kHttpListener };

  ~TagSocketTable() override { CloseAll(); }

  // The table of a script's main script, created on first use.
  static TagSocketTable& Of(TagTelBasic& main);

  void Add(int fd, Kind kind) { sockets_[fd] = kind; }
  bool Has(int fd) const { return sockets_.count(fd) != 0; }
  bool Has(int fd, Kind kind) const;
  // Closes and forgets the socket; false when the script did not open it.
  bool Close(int fd);
  // Closes every socket of the kind.
  void CloseAll(Kind kind);
  void CloseAll();

 private:
  std::map<int, Kind> sockets_;
};

}  // namespace vz
