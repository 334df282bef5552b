/*
 * Lets lines share a conference by name: Join finds or creates the room and enters the line under
 * its channel, Exit takes the line out and closes the room once it is empty. The recording and
 * playing methods leave their handles in the room or member, where Exit finds what it has to stop.
 * One mutex guards the map of rooms. Exit and a waiting Play copy the handles they need and let go
 * of the lock, so other lines can come and go meanwhile.
 */
#include "lines/TagNameConfCtrl.h"

#include "engine/Host.h"
#include "platform/Clock.h"

namespace vz {

// The store is built on the first call, once even when several threads arrive together.
TagNameConfCtrl& NameConfCtrl() {
  static TagNameConfCtrl store;
  return store;
}

// The caller must already hold lock_, which is not recursive. The pointer is good only while the
// lock stays held, because Exit may erase the room afterwards.
TagMeetRoom* TagNameConfCtrl::FindRoom(const std::string& name) {
  auto it = rooms_.find(name);
  return it == rooms_.end() ? nullptr : &it->second;
}

// Finding, creating and joining happen under one hold of the lock, so two lines naming the same
// new room cannot both create it.
int32_t TagNameConfCtrl::Join(TagNvCall& call, const std::string& name, int32_t listen) {
  std::lock_guard g(lock_);
  TagMeetRoom* room = FindRoom(name);
  bool created = false;
  if (!room) {
    int32_t kind = 0, handle = 0;
    int32_t r = call.CreateConfRoom(&kind, &handle);
    call.LineLog(Format("CreateConfRoom(isSipConf=%d): ret=%d, sess=%d", kind, r, handle));
    if (r < 0) return -2;
    room = &rooms_[name];
    room->name = name;
    room->room = handle;
    room->mediaKind = kind;
    created = true;
  }
  int32_t r = call.JoinConfRoom(room->room, room->mediaKind, listen);
  call.LineLog(Format("JoinConfRoom(sess=%d, isSipConf=%d, isListen=%d): %d", room->room, room->mediaKind, listen, r));
  if (r < 0) {
    // A room made just now has no members yet, and Exit finds rooms only through their members, so
    // it would stay in the map for good. A room that existed before is kept for the lines in it.
    if (created) {
      call.CloseConfRoom(room->room, room->mediaKind);
      rooms_.erase(name);
    }
    return -3;
  }
  room->members[call.channel] = TagMeetCh{call.mediaChannel, listen, 0, 0};
  return static_cast<int32_t>(room->members.size());
}

int32_t TagNameConfCtrl::Exit(TagNvCall& call) {
  TagMeetRoom left;
  TagMeetCh member;
  bool closed = false;
  {
    std::lock_guard g(lock_);
    auto it = rooms_.begin();
    while (it != rooms_.end() && !it->second.members.count(call.channel)) ++it;
    if (it == rooms_.end()) return 0;
    member = it->second.members[call.channel];
    it->second.members.erase(call.channel);
    left = it->second;  // the handles, as they were when the line left
    if (it->second.members.empty()) {
      // Erased while locked, so a line that joins this name from here on creates a new room, while
      // the old one is closed through the copy in left.
      rooms_.erase(it);
      closed = true;
    }
  }
  if (member.recordHandle != 0) call.StopRecConfMember(member.recordHandle);
  call.ExitConfRoom(left.room, left.mediaKind);
  if (closed) {
    if (left.recordHandle != 0) call.StopRecConfRoom(left.room, left.mediaKind, left.recordHandle);
    if (left.playHandle != 0) call.StopPlayConfRoom(left.room, left.mediaKind, left.playHandle);
    call.CloseConfRoom(left.room, left.mediaKind);
    call.lastConfFlag = 1;
  }
  call.LineLog(Format("ExitNameConf (session=%d, isSipConf=%d, isClosed=%d, rec=%d, play=%d)", left.room,
                      left.mediaKind, closed ? 1 : 0, left.recordHandle, left.playHandle));
  return left.room;
}

int32_t TagNameConfCtrl::Members(const std::string& name, std::map<int32_t, int32_t>* listenByChannel) {
  std::lock_guard g(lock_);
  TagMeetRoom* room = FindRoom(name);
  if (!room) return 0;
  if (listenByChannel) {
    for (const auto& [ch, m] : room->members) (*listenByChannel)[ch] = m.listen;
  }
  return static_cast<int32_t>(room->members.size());
}

bool TagNameConfCtrl::Find(int32_t channel, std::string* name, int32_t* listen) {
  std::lock_guard g(lock_);
  for (const auto& [roomName, room] : rooms_) {
    auto it = room.members.find(channel);
    if (it != room.members.end()) {
      *name = roomName;
      *listen = it->second.listen;
      return true;
    }
  }
  return false;
}

int32_t TagNameConfCtrl::Record(TagNvCall& call, const std::string& name, const std::string& file) {
  std::lock_guard g(lock_);
  TagMeetRoom* room = FindRoom(name);
  if (!room) return -1;
  if (room->recordHandle != 0) return -2;
  int32_t handle = 0;
  int32_t r = call.RecConfRoom(room->room, room->mediaKind, file, &handle);
  // In the room, 0 means not recording, so a start that reports success with a zero handle still
  // counts as failed.
  if (r < 0 || handle == 0) return -3;
  room->recordHandle = handle;
  return handle;
}

int32_t TagNameConfCtrl::RecordMember(TagNvCall& call, const std::string& name, int32_t channel,
                                      const std::string& file) {
  std::lock_guard g(lock_);
  TagMeetRoom* room = FindRoom(name);
  if (!room || !room->members.count(channel)) return -1;
  TagMeetCh& member = room->members[channel];
  // Tested before the empty file name, so a call without a file works as a question: the elapsed
  // time of a running recording, or 0 when there is none.
  if (member.recordHandle != 0) return static_cast<int32_t>(TickMs() - member.recordStartTick);
  if (file.empty()) return 0;
  int32_t handle = 0;
  int32_t r = call.RecConfMember(member.mediaChannel, file, &handle);
  if (r < 0 || handle == 0) return -3;
  member.recordHandle = handle;
  member.recordStartTick = TickMs();
  return 0;
}

int32_t TagNameConfCtrl::Play(TagNvCall& call, const std::string& name, const std::string& file, bool wait) {
  int32_t handle = 0, roomHandle = 0, kind = 0;
  {
    std::lock_guard g(lock_);
    TagMeetRoom* room = FindRoom(name);
    if (!room) return -1;
    if (room->playHandle != 0) return -2;
    if (call.PlayConfRoom(room->room, room->mediaKind, file, &handle) < 0 || handle == 0) return -3;
    room->playHandle = handle;
    roomHandle = room->room;
    kind = room->mediaKind;
  }
  if (!wait) return handle;
  // The play's end, a hang-up and an abort all wake the line.
  while (true) {
    // The mark is taken before the conditions are tested, so a wake arriving between the tests and
    // the wait is not slept through.
    uint64_t mark = call.wake.Mark();
    if (call.abort.load() || !call.IsOnline() || call.IsConfPlayEnd(roomHandle, kind, handle) != 0) break;
    call.WaitForWake(mark, -1);
  }
  call.StopPlayConfRoom(roomHandle, kind, handle);
  std::lock_guard g(lock_);
  // The room may have closed meanwhile, or closed and opened again under the same name.
  TagMeetRoom* room = FindRoom(name);
  if (room && room->room == roomHandle && room->playHandle == handle) room->playHandle = 0;
  return handle;
}

}  // namespace vz
