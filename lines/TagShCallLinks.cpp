// Links between card lines: LinkTo and ListenTo put the destination into
// this line's card conference (or, with conferences off in Card.ini, join
// the two channels with the card's two-channel talk), UnlinkTo and
// UnlinkAll undo it; and the card side of the named conference rooms.
//
// Two lines may link to each other from their own run threads at once, and
// UnlinkAll of a member line unlinks it from its owner line's conference on
// the member's thread: so the member list of every line, the card driver's
// membership records and the conference operations on them are all done
// under the card lock. The same lock is never taken twice on one path.
#include <algorithm>
#include <mutex>

#include "engine/Host.h"
#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/TagTelDrive.h"
#include "platform/Clock.h"

namespace vz {

namespace {

constexpr int kTalkMode = 0, kListenMode = 2;
// A record started on a named room runs at most an hour.
constexpr int kRoomRecordSeconds = 3600;

std::mutex& CardLock() { return ShCardSettings().cardLock; }

}  // namespace

// The gain of links and conferences, in dB, from the talk volume:
// -0.06 dB per percent below 100, +0.06 per percent above (modulo 100),
// truncated toward zero (integer arithmetic keeps 50% at exactly -3).
int32_t TagShCall::TalkGain() const {
  int32_t v = volumes[2];
  return v <= 100 ? (100 - v) * -6 / 100 : (v % 100) * 6 / 100;
}

int32_t TagShCall::LinkTo(int32_t line, int32_t mode) {
  WriteLog(Format("[%d] : LinkTo(%d, %d)", channel, line, mode));
  return Join(line, mode, false);
}

int32_t TagShCall::ListenTo(int32_t line, int32_t mode) {
  WriteLog(Format("[%d] : ListenTo(%d, %d)", channel, line, mode));
  return Join(line, mode, true);
}

// Returns the library's result, the destination when it is linked already,
// -1 for an own or negative destination, -2 when no conference could be
// made, -200 for a destination that is not a card line.
int32_t TagShCall::Join(int32_t line, int32_t mode, bool listen) {
  if (line < 0 || line == channel) return -1;
  int kind = 255;
  TagTelDrive* drive = TagTelDrive::Instance();
  TagNvCall* found = drive ? drive->GetCall(line, &kind) : nullptr;
  auto* dest = dynamic_cast<TagShCall*>(found);
  if (!found) {
    LineLog(Format("GetCall(destLine=%d) is NULL", line));
    return -200;
  }
  if (!dest) {
    LineLog(Format("GetCall(destLine=%d) type=%d", line, kind));
    return -200;
  }
  if (listen || ShCardSettings().confEnabled.load()) {
    int32_t r = AddToConf(*dest, listen, mode);
    LineLog(Format("AddToConf(destLine=%d) type=%d, ret=%d", line, kind, r));
    return r;
  }
  int32_t g = TalkGain();
  Lib().StopTalkWith(channel, -1);
  Lib().StopTalkWith(dest->channel, -1);
  SleepMs(80);
  int32_t r = Lib().TalkWith(channel, dest->channel, g);
  {
    std::lock_guard lock(CardLock());
    confMembers_ = {{channel, 0, mode}, {dest->channel, 0, mode}};
  }
  LineLog(Format("SsmTalkWithEx(destLine=%d) vol=%d, ret=%d", line, g, r));
  return r;
}

// Adds the destination to the conference this line is in, making one when
// there is none. Returns the library's result negated, the destination's
// channel when it is a member already, -1 when no conference could be
// created, -2 when this line could not enter it.
int32_t TagShCall::AddToConf(TagShCall& dest, bool listen, int32_t mode) {
  const int32_t d = dest.channel, g = TalkGain();
  std::lock_guard lock(CardLock());
  TagShDrive::ConfRecord& own = drive_.ConfRecordOf(channel);
  TagShDrive::ConfRecord& theirs = drive_.ConfRecordOf(d);
  bool listed = std::any_of(confMembers_.begin(), confMembers_.end(), [&](const ConfMember& m) { return m.channel == d; });
  bool alreadyHere = listed && own.conf >= 0 && theirs.conf == own.conf;
  // A destination in another conference leaves it first. (One already in
  // this conference stays: taking it out would break the link it has.)
  if (theirs.conf >= 0 && !alreadyHere) {
    Lib().StopPlay(d);
    Lib().StopRecord(d);
    int r = Lib().RemoveFromConference(theirs.conf, d);
    LineLog(Format("AddToConf(%d) Failed, %d in confId %d, QuitConf: ret=%d", d, d, theirs.conf, r));
    theirs = TagShDrive::ConfRecord{};
  }
  if (own.conf < 0) {
    WriteLog(Format("[%d] : Begin : confId<0", channel));
    int id = Lib().CreateConference();
    if (id < 0) return -1;
    int r = Lib().AddToConference(id, channel, kTalkMode, g);
    if (r != 0) {
      std::string why = LastError();
      LineNotice(Format("AddChnl to self, id=%d, ret=%d: %s", id, r, why.c_str()));
      if (why.find("not supported") != std::string::npos) ShCardSettings().confEnabled.store(false);
      Lib().FreeConference(id);
      return -2;
    }
    own = {id, -1};
    confMembers_ = {{channel, 0, IsStation() ? 0 : 1}};
  }
  WriteLog(Format("[%d] : confId=%d", channel, own.conf));
  if (alreadyHere) {
    LineNotice(Format("dest in conf, dest=%d", d));
    return d;
  }
  int r = Lib().AddToConference(own.conf, d, listen ? kListenMode : kTalkMode, g);
  std::string text = listen ? Format("[%d] : AddListenChnl(%d, %d), ret=%d", channel, own.conf, d, r)
                            : Format("AddChnl(%d, %d, %d), ret=%d", own.conf, d, g, r);
  if (r != 0) {
    LineNotice(text);
    return -r;
  }
  // A stale entry (the destination was taken into another conference since) is replaced.
  confMembers_.erase(std::remove_if(confMembers_.begin(), confMembers_.end(),
                                    [&](const ConfMember& m) { return m.channel == d; }),
                     confMembers_.end());
  confMembers_.push_back({d, static_cast<uint8_t>(listen ? 1 : 0), mode});
  theirs = {own.conf, channel};
  WriteLog(text);
  return 0;
}

// Returns the library's result, -1 when the destination is negative or not
// linked, -2 when it is not in the conference.
int32_t TagShCall::UnlinkTo(int32_t line, int32_t mode) {
  if (line < 0) return -1;
  WriteLog(Format("[%d] : UnlinkTo(%d, %d)", channel, line, mode));
  bool listener = false;
  {
    std::lock_guard lock(CardLock());
    auto it = std::find_if(confMembers_.begin(), confMembers_.end(), [&](const ConfMember& m) { return m.channel == line; });
    if (it == confMembers_.end()) {
      WriteLog("destLine<0 || not in confList");
      return -1;
    }
    listener = it->listen != 0;
  }
  // A listener is in the conference even with conferences off (ListenTo
  // always uses one), so it leaves the conference, not a talk.
  if (listener || ShCardSettings().confEnabled.load()) return RemoveFromConf(line);
  {
    std::lock_guard lock(CardLock());
    confMembers_.clear();
  }
  int32_t r = Lib().StopTalkWith(channel, line);
  LineLog(Format("SsmStopTalkWith(dest=%d)=%d", line, r));
  return r;
}

// Returns the library's result negated, -1 when this line is in no
// conference, -2 when the destination is not a member.
int32_t TagShCall::RemoveFromConf(int32_t dest) {
  std::lock_guard lock(CardLock());
  int32_t id = drive_.ConfRecordOf(channel).conf;
  if (id < 0 || dest < 0) return -1;
  auto it = std::find_if(confMembers_.begin(), confMembers_.end(), [&](const ConfMember& m) { return m.channel == dest; });
  if (it == confMembers_.end()) return -2;
  bool listen = it->listen != 0;
  confMembers_.erase(it);
  TagShDrive::ConfRecord& theirs = drive_.ConfRecordOf(dest);
  int r = 0;
  if (dest != channel && theirs.conf != id) {
    // Another line has taken the destination into its conference since:
    // only the stale entry goes, so the list can still empty and free.
    r = 2;
  } else {
    r = Lib().RemoveFromConference(id, dest);
    if (r != 0) LineNotice(Format(listen ? "SubListenChnl(%d, %d), ret=%d" : "SubChnl(%d, %d), ret=%d", id, dest, r));
    if (dest != channel) theirs = TagShDrive::ConfRecord{};
  }
  if (confMembers_.empty()) {
    FreeConf(false);
  } else if (confMembers_.size() == 1 && confMembers_[0].channel == channel) {
    FreeConf(true);
  }
  return -r;
}

// Called with the card lock held. Stops the channel's play and recording
// through the library (not Stop(): another line's thread may be the caller).
void TagShCall::FreeConf(bool removeOwn) {
  TagShDrive::ConfRecord& own = drive_.ConfRecordOf(channel);
  Lib().StopPlay(channel);
  Lib().StopRecord(channel);
  int r = removeOwn ? Lib().RemoveFromConference(own.conf, channel) : 0;
  Lib().FreeConference(own.conf);
  if (r != 0) LineNotice(Format("FreeConfId(%d), ret=%d", own.conf, r));
  own = TagShDrive::ConfRecord{};
  confMembers_.clear();
}

int32_t TagShCall::UnlinkAll() {
  std::vector<ConfMember> members;
  {
    std::lock_guard lock(CardLock());
    members = confMembers_;
  }
  if (ShCardSettings().confEnabled.load()) {
    for (const ConfMember& m : members) RemoveFromConf(m.channel);
  } else {
    auto other = std::find_if(members.begin(), members.end(), [&](const ConfMember& m) { return m.channel != channel; });
    if (other != members.end()) UnlinkTo(other->channel, 0);
  }
  TagShCall* owner = nullptr;
  {
    std::lock_guard lock(CardLock());
    owner = drive_.CallOf(drive_.ConfRecordOf(channel).owner);
  }
  if (owner && owner != this) owner->UnlinkTo(channel, lineType);
  return 0;
}

int32_t TagShCall::GetLinkList(std::vector<int32_t>* lines, std::vector<int32_t>* listen, std::vector<int32_t>* modes) {
  std::lock_guard lock(CardLock());
  for (const ConfMember& m : confMembers_) {
    lines->push_back(m.channel);
    listen->push_back(m.listen);
    modes->push_back(m.mode);
  }
  return static_cast<int32_t>(confMembers_.size());
}

// ---------------------------------------------------------------- named rooms
// A room is a card conference. Record and play handles name the channel
// that records or plays (channel + 1, so 0 stays "none"): the room can then
// stop them whichever member leaves last.

int32_t TagShCall::CreateConfRoom(int32_t* mediaKind, int32_t* room) {
  *mediaKind = 0;
  int32_t r = Lib().CreateConference();
  *room = r < 0 ? 0 : r;
  return r;
}

int32_t TagShCall::JoinConfRoom(int32_t room, int32_t, int32_t listen) {
  mediaChannel = channel;  // a card line's media is its own channel: the room records a member by it
  return Lib().AddToConference(room, channel, listen ? kListenMode : kTalkMode, TalkGain());
}

int32_t TagShCall::ExitConfRoom(int32_t room, int32_t) { return Lib().RemoveFromConference(room, channel); }

int32_t TagShCall::CloseConfRoom(int32_t room, int32_t) { return Lib().FreeConference(room); }

int32_t TagShCall::RecConfRoom(int32_t, int32_t, const std::string& file, int32_t* handle) {
  int32_t r = StartRecord(file, kRoomRecordSeconds);
  *handle = r >= 0 ? channel + 1 : 0;
  return r;
}

int32_t TagShCall::StopRecConfRoom(int32_t, int32_t, int32_t handle) {
  return Lib().StopRecord(handle > 0 ? handle - 1 : channel);
}

// A member's recording keeps what it puts into the room; it ends when
// stopped or when the member leaves.
int32_t TagShCall::RecConfMember(int32_t memberChannel, const std::string& file, int32_t* handle) {
  int32_t r = Lib().RecordConferenceMember(memberChannel, file);
  *handle = r > 0 ? r : 0;
  int32_t result = r > 0 ? 0 : r;
  LineLog(Format("SipRecCh(%s) : ret=%d, recHd=%d", file.c_str(), result, *handle));
  return result;
}

int32_t TagShCall::StopRecConfMember(int32_t handle) {
  return handle == 0 ? -1 : Lib().StopRecordConferenceMember(handle);
}

int32_t TagShCall::PlayConfRoom(int32_t, int32_t, const std::string& file, int32_t* handle) {
  int32_t r = Lib().PlayFile(channel, file, kFormatALaw, 0, -1);
  *handle = r >= 0 ? channel + 1 : 0;
  return r;
}

int32_t TagShCall::IsConfPlayEnd(int32_t, int32_t, int32_t handle) {
  return Lib().PlayEnded(handle > 0 ? handle - 1 : channel);
}

int32_t TagShCall::StopPlayConfRoom(int32_t, int32_t, int32_t handle) {
  return Lib().StopPlay(handle > 0 ? handle - 1 : channel);
}

}  // namespace vz
