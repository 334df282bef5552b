// Faxes on a card line: the drive lends a fax resource channel, the card
// connects it with the line's channel, and the line waits while the fax
// runs over its sound.
#include "engine/Host.h"
#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"

namespace vz {

namespace {

// The results of SendFax and RecvFax besides the card's own end code.
constexpr int32_t kNoFaxChannel = -1, kNotConnected = -2, kNotStarted = -3, kFaxFailed = -4;
// The card's fax end check: 0 running, 2 failed, 3 still going; others end the fax.
constexpr int kFaxRunning = 0, kFaxCheckFailed = 2, kFaxStillGoing = 3;

}  // namespace

void TagShCall::SetFaxLocalId(const std::string& id) { faxLocalId_ = id.substr(0, 20); }

void TagShCall::GetFaxResource(int32_t* total, int32_t* busy) {
  *total = drive_.FaxTotal();
  *busy = drive_.FaxBusy();
}

bool TagShCall::ConnectFax(int32_t index, int32_t faxCh) {
  // Neither channel may still be in a talk of its own.
  Lib().StopTalkWith(channel, faxCh);
  Pause(80);
  if (Lib().ConnectChannels(faxCh, channel) >= 0) return true;
  drive_.StopAndReleaseFax(index, *this);
  return false;
}

int32_t TagShCall::SendFax(const std::string& file) {
  int32_t index = drive_.TakeFaxChannel();
  if (index < 0) {
    LineLog(Format("FaxGetValChnl() Error : %d", index));
    return kNoFaxChannel;
  }
  int32_t faxCh = drive_.FaxChannel(index);
  if (!ConnectFax(index, faxCh)) {
    LineLog(Format("FaxSetLink(%d) Error.", faxCh));
    return kNotConnected;
  }
  Lib().FaxSetLocalId(faxCh, faxLocalId_);
  int started = Lib().FaxSend(faxCh, file);
  if (started <= 0) {
    drive_.StopAndReleaseFax(index, *this);
    LineLog(Format("FaxStartSendFile(%s) Error : %d, FaxState: %d", file.c_str(), started, Lib().FaxState(faxCh)));
    return kNotStarted;
  }
  LineLog(Format("FaxStartSendFile(%s)..., FaxState: %d", file.c_str(), Lib().FaxState(faxCh)));
  int32_t result = WaitFaxEnd(faxCh);
  drive_.StopAndReleaseFax(index, *this);
  return result;
}

int32_t TagShCall::RecvFax(const std::string& file) {
  int32_t index = drive_.TakeFaxChannel();
  if (index < 0) {
    LineLog("FaxGetValChnl() Err, -1.");
    return kNoFaxChannel;
  }
  int32_t faxCh = drive_.FaxChannel(index);
  if (!ConnectFax(index, faxCh)) {
    LineLog("FaxSetLink() Err, -2.");
    return kNotConnected;
  }
  Lib().FaxSetLocalId(faxCh, faxLocalId_);
  int started = Lib().FaxReceive(faxCh, file);
  if (started <= 0) {
    drive_.StopAndReleaseFax(index, *this);
    LineLog(Format("FaxStartRecvFile('%s') Err, -3. FaxState: %d", file.c_str(), Lib().FaxState(faxCh)));
    return kNotStarted;
  }
  LineLog(Format("FaxStartRecvFile(%s)..., FaxState: %d", file.c_str(), Lib().FaxState(faxCh)));
  int32_t result = WaitFaxEnd(faxCh);
  drive_.StopAndReleaseFax(index, *this);
  return result;
}

// A fax that has not ended when the line drops (or the line is stopped)
// failed: its pages did not all go through, so the result is -4 rather
// than a value a script could take for success. The end check is asked
// once more after the drop, because the far machine may hang up in the
// same moment its last page is confirmed.
int32_t TagShCall::WaitFaxEnd(int32_t faxCh) {
  int32_t lastState = Lib().FaxState(faxCh);
  while (true) {
    uint64_t mark = wake.Mark();
    if (abort.load()) break;
    int c = Lib().FaxCheckEnd(faxCh);
    if (c == kFaxCheckFailed) {
      LineLog(Format("Error : FaxCheckEnd()=2, FaxState: %d", Lib().FaxState(faxCh)));
      Lib().FaxCheckEnd(faxCh);
      return kFaxFailed;
    }
    if (c != kFaxRunning && c != kFaxStillGoing) return c;
    int32_t now = Lib().FaxState(faxCh);
    if (now != lastState) {
      LineLog(Format("FaxGetState(%d): %d", faxCh, now));
      lastState = now;
    }
    if (!IsOnline()) {
      LineLog("IsOnline(): false");
      c = Lib().FaxCheckEnd(faxCh);
      return c != kFaxRunning && c != kFaxStillGoing && c != kFaxCheckFailed ? c : kFaxFailed;
    }
    WaitForWake(mark, -1);
  }
  return kFaxFailed;
}

}  // namespace vz
