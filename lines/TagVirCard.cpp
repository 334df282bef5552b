/*
 * Provides lines that have no telephone channel: keys are kept by the shell and recording uses the
 * sound device. The card makes a call object per line, whose channel is the line number, and that
 * number identifies it to the shell and to a linked call. Linking finds the other call through the
 * line drive, stores it in peer and has it link back; unlinking undoes both sides.
 */
#include "lines/TagVirCard.h"

#include "engine/Host.h"
#include "lines/TagTelDrive.h"
#include "media/TagWaveRecord.h"
#include "platform/Clock.h"

namespace vz {

// A negative count becomes one line, while zero stays zero and gives no lines.
TagVirCard::TagVirCard(int32_t lines, bool english) : TagNvCard(lines < 0 ? 1 : lines), english_(english) {}

int32_t TagVirCard::LineName(int32_t index, std::string* name) const {
  if (index < 0 || index >= lineCount_) {
    name->clear();
    return -1;
  }
  *name = Format(english_ ? "VirtualLine%d#" : "虚拟线路%d#", index);
  return 0;
}

std::unique_ptr<TagTelLine> TagVirCard::MakeLine(int32_t index, int32_t lineNo) {
  std::string name;
  if (LineName(index, &name) < 0) return nullptr;
  auto line = std::make_unique<TagTelLine>();
  line->lineNo = lineNo;
  line->name = name;
  line->card = this;
  line->call = std::make_unique<TagVirCall>(lineNo);
  line->call->name = name;
  line->call->card = this;
  return line;
}

TagVirCall::TagVirCall(int32_t lineNo) {
  channel = lineNo;
  lineType = kLineVirtual;
}

TagVirCall::~TagVirCall() {
  if (peer) DetachPeer();
}

void TagVirCall::ClearKeys() { Shell().SetKeys(channel, ""); }

int32_t TagVirCall::KeysLen() {
  TagNvCall::KeysLen();
  return static_cast<int32_t>(Shell().PeekKeys(channel).size());
}

// Returns 0 when recorded, -2 when the file cannot be created and -3 when the device fails to
// start or the file fails to close. A seconds value of 0 or less sets no time limit.
int32_t TagVirCall::Record(const std::string& file, int32_t seconds, bool breakKey) {
  TagWaveRecord recorder;
  if (recorder.Create(file) != 0) return -2;
  Shell().SetKeys(channel, "");
  // A sound device that cannot record fails the recording; the empty file
  // stays as the script named it.
  if (recorder.Start() != 0) {
    LineNotice(Format("Record(%s): the sound device cannot record", file.c_str()));
    return -3;
  }
  recorder.SignalOnFinish(&wake);
  uint32_t started = TickMs();
  while (true) {
    // Taken before the conditions are tested, so a signal that arrives between the tests and the
    // wait is not lost.
    uint64_t mark = wake.Mark();
    if (abort.load() || recorder.Done()) break;
    // The unsigned difference survives the tick counter's wrap: from 4294967000 to 704 is 1000 ms.
    if (seconds > 0 && TickMs() - started > static_cast<uint32_t>(seconds) * 1000u) {
      LineLog("Rec timeout...");
      recorder.Stop();
    } else if (breakKey && KeysLen() > 0) {
      LineLog("Press key...");
      recorder.Stop();
    } else {
      WaitForWake(mark, seconds > 0 ? MsUntilPassed(started, int64_t{seconds} * 1000) : -1);
    }
  }
  return recorder.Close() == 0 ? 0 : -3;
}

int32_t TagVirCall::LinkTo(int32_t line, int32_t) {
  if (line < 0 || line == channel) return -1;
  int kind = 255;
  TagTelDrive* drive = TagTelDrive::Instance();
  TagNvCall* other = drive ? drive->GetCall(line, &kind) : nullptr;
  if (!other) {
    LineLog(Format("GetCall(destLine=%d) is NULL", line));
    return -200;
  }
  // Only SIP lines, kind 0, can be linked; card and virtual lines are refused with -200.
  if (kind != 0) {
    LineLog(Format("GetCall(destLine=%d) type=%d", line, kind));
    return -200;
  }
  return AttachPeer(other);
}

int32_t TagVirCall::UnlinkTo(int32_t line, int32_t) {
  if (line < 0) return -1;
  if (!peer || line != peer->channel) return -2;
  return DetachPeer();
}

// Having no peer is no error here, so the -1 of DetachPeer is dropped.
int32_t TagVirCall::UnlinkAll() {
  DetachPeer();
  return 0;
}

// The result is that of the media start alone; what the other call's LinkTo returns is not passed
// on.
int32_t TagVirCall::AttachPeer(TagNvCall* other) {
  peer = other;
  int32_t result = StartRtp();
  peer->LinkTo(channel, 0);
  return result;
}

int32_t TagVirCall::DetachPeer() {
  if (!peer) return -1;
  // The other side is unlinked while peer is still set; the pointer is cleared last.
  peer->UnlinkTo(channel, 0);
  Stop();
  EndRtp();
  peer = nullptr;
  return 0;
}

// No IP line type exists yet, so the media path between the sound device
// and an IP call has no other end: starting and ending it only keep the flag.
int32_t TagVirCall::StartRtp() {
  mediaRunning_ = 1;
  return 0;
}

int32_t TagVirCall::EndRtp() {
  mediaRunning_ = 0;
  LineLog("EndRtp().");
  return 0;
}

}  // namespace vz
