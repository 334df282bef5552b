// Named conference rooms: any line joins a room by name, the first one to
// join creates it, and the room closes when its last member leaves. The
// line-type work (the conference itself, recording, playing) is done by
// the call objects' conference-room operations; this store only keeps
// which rooms exist and who is in them.
//
// One process-wide store, shared by every line's run thread under one
// lock. The call operations of JoinConf, RecConf, RecConfCh and PlayConf
// run with the lock held; those of ExitConf after it is released. Members
// are keyed by channel number, which for every line of this system is its
// line number.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "engine/TagNvCall.h"

namespace vz {

struct TagMeetCh {
  int32_t mediaChannel = 0;  // the member's external media channel
  int32_t listen = 0;
  int32_t recordHandle = 0;  // 0 when the member is not being recorded
  uint32_t recordStartTick = 0;
};

struct TagMeetRoom {
  std::string name;
  int32_t room = 0;          // the conference handle from CreateConfRoom
  int32_t recordHandle = 0;  // 0 when the room is not being recorded
  int32_t playHandle = 0;    // 0 when nothing is played into the room
  int32_t mediaKind = 0;     // 0 a card conference, 1 an IP media stream
  std::map<int32_t, TagMeetCh> members;
};

class TagNameConfCtrl {
 public:
  // The member count after joining; -2 no conference could be created;
  // -3 the line could not join.
  int32_t Join(TagNvCall& call, const std::string& name, int32_t listen);
  // The handle of the room left, 0 when the line was in no room.
  int32_t Exit(TagNvCall& call);
  // The member count, 0 for an unknown room; listenByChannel (when given)
  // receives each member's listen flag.
  int32_t Members(const std::string& name, std::map<int32_t, int32_t>* listenByChannel);
  // Whether the channel is in a room (the first by name), with its name and listen flag.
  bool Find(int32_t channel, std::string* name, int32_t* listen);
  // The record handle; -1 unknown room; -2 recorded already; -3 not started.
  int32_t Record(TagNvCall& call, const std::string& name, const std::string& file);
  // 0 started (or an empty file); the ms since the member's recording
  // started when one runs; -1 unknown room or member; -3 not started.
  int32_t RecordMember(TagNvCall& call, const std::string& name, int32_t channel, const std::string& file);
  // The play handle; -1 unknown room; -2 playing already; -3 not started.
  // With wait, returns when the play ends, the line drops or is aborted.
  int32_t Play(TagNvCall& call, const std::string& name, const std::string& file, bool wait);

 private:
  TagMeetRoom* FindRoom(const std::string& name);

  std::mutex lock_;
  std::map<std::string, TagMeetRoom> rooms_;
};

// The store of this process.
TagNameConfCtrl& NameConfCtrl();

}  // namespace vz
