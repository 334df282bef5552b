/*
 * Brings up the card library, sorts its channels into named trunks and a fax pool, and builds the
 * line objects that run on them. The constructor reads the protocol and card settings before it
 * lists the channels, because names and signalling depend on them, and MakeLine then works from
 * that list. The drive also keeps what the lines share: the busy marks of the fax channels and one
 * conference record per channel, both used under the card lock. A fax channel is borrowed with
 * TakeFaxChannel and given back through StopAndReleaseFax.
 */
#include "lines/TagShDrive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "engine/Host.h"
#include "lines/TagShCall.h"
#include "platform/Clock.h"

namespace vz {

namespace {

// A configuration line with every blank and tab removed, upper-cased.
std::string Squeezed(const std::string& raw) {
  std::string out;
  for (char c : raw) {
    // The cast matters: toupper is undefined for negative values, which bytes above 127 are where
    // char is signed.
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

// YES/TRUE/1 on, NO/FALSE/0 off; anything else leaves the flag.
void SetFlag(const std::string& value, std::atomic<bool>* flag) {
  if (value == "YES" || value == "TRUE" || value == "1") flag->store(true);
  if (value == "NO" || value == "FALSE" || value == "0") flag->store(false);
}

// The keys of Card.ini (upper case), each switching one card setting.
struct CardIniKey {
  std::string_view key;
  std::atomic<bool> TagShCardSettings::*flag;
};
// A new switch needs one row here. Its key must contain no blanks, because it is compared with a
// squeezed line.
constexpr CardIniKey kCardIniKeys[] = {
    {"CONF", &TagShCardSettings::confEnabled},
    {"CALLER_IS_NATION_NUM", &TagShCardSettings::callerIsNational},
};

}  // namespace

// Built on first use and shared by all drives and lines, the card lock included.
TagShCardSettings& ShCardSettings() {
  static TagShCardSettings settings;
  return settings;
}

// Returns a copy made under the lock, so the caller needs no lock to use it.
std::string CardSerialNumberText() {
  TagShCardSettings& s = ShCardSettings();
  std::lock_guard g(s.serialLock);
  return s.serialText;
}

TagShKindInfo ShKindInfo(int32_t kind, int32_t defaultSignalling) {
  switch (kind) {
    case 0: return {"A:%d", kLineAnalogTrunk, kSigNone};
    case 1: case 2: return {"U:%d", kLineAnalogStation, kSigNone};
    case 3: case 12: return {"R:%d", kLineRecord, kSigNone};
    case 4: return {"E:%d", kLineDigital, kSigSs1};
    case 6: return {"E:%d", kLineDigital, kSigTup};
    case 7: case 8: return {"E:%d", kLineDigital, kSigNone};
    case 11: return {"E:%d", kLineDigital, kSigIsup};
    case 5: case 9: return {"FAX:%d", kLineFax, kSigNone};
    case 15: return {"H323:%d", kLineH323, kSigNone};
    case 16: return {"SIP:%d", kLineSip, kSigNone};
    // Kinds without a case are digital and take the signalling from Protocol.ini. Kind 10 on
    // channel 4 is named "E:4", kind 20 on the same channel "Non:4".
    default: return {kind >= 20 ? "Non:%d" : "E:%d", kLineDigital, defaultSignalling};
  }
}

// The first line that is not blank decides, by its beginning, and nothing after it is read. A
// missing file gives kSigNone.
int32_t ReadDefaultSignalling(const std::string& path) {
  std::ifstream in(path);
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = Squeezed(raw);
    if (line.empty()) continue;
    if (line.rfind("ISUP", 0) == 0) return kSigIsup;
    if (line.rfind("TUP", 0) == 0) return kSigTup;
    if (line.rfind("SS1", 0) == 0) return kSigSs1;
    return kSigNone;
  }
  return kSigNone;
}

void ReadCardIni(const std::string& path) {
  std::ifstream in(path);
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = Squeezed(raw);
    // "Conf = no" arrives as CONF=NO and turns conferences off. Lines without '=' are skipped, a
    // repeated key takes its last valid value, and a missing file changes nothing.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    for (const CardIniKey& row : kCardIniKeys) {
      if (key == row.key) SetFlag(value, &(ShCardSettings().*row.flag));
    }
  }
}

// Takes the setting, else the environment variable, else the current directory. The result ends in
// a slash because the constructor appends file names directly: "C:\card" becomes "C:/card/".
std::string CardConfigDir(const std::string& cardDirSetting) {
  std::string dir = cardDirSetting;
  if (dir.empty()) {
    const char* env = std::getenv("VUZIR_CARD_DIR");
    dir = env ? env : "";
  }
  if (dir.empty()) return "./";
  std::replace(dir.begin(), dir.end(), '\\', '/');
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

TagShDrive::TagShDrive(std::unique_ptr<CardLibrary> library, const std::string& cardDir)
    : TagNvCard(0), library_(std::move(library)) {
  defaultSignalling = ReadDefaultSignalling("Protocol.ini");
  ReadCardIni("Card.ini");
  WriteLog(Format("GetCardCfg(): _isConfEnable=%d", ShCardSettings().confEnabled.load() ? 1 : 0));
  int result = library_->StartCti(cardDir + "ShConfig.ini", cardDir + "ShIndex.ini");
  // A failed start does not throw: the caller learns of it from initResult, and no channels are
  // listed.
  if (result != 0) {
    Shell().ShowMessage("墨川系统", Format("初始化语音卡不成功, 返回值: %d \n%s", result, library_->LastErrorText().c_str()));
    initResult = -1;
    return;
  }
  library_->SetupEvents();
  library_->SetupDefaults();
  {
    std::lock_guard g(ShCardSettings().serialLock);
    ShCardSettings().serialText = Format("%ld", library_->SerialNumber()).substr(0, 40);
  }
  int count = library_->ChannelCount();
  for (int ch = 0; ch < count; ++ch) {
    int kind = library_->ChannelKind(ch);
    // Channels are listed in order, so a trunk's index equals its channel number. Fax channels are
    // listed here as well as in the pool.
    trunks_.push_back({ch, Format(ShKindInfo(kind, defaultSignalling).nameFormat, ch), kind});
    if (kind == 5 || kind == 9) {
      faxPool_.push_back({false, ch});
      WriteLog(Format(" fax[%d] = %d", static_cast<int>(faxPool_.size()) - 1, ch));
    }
  }
  WriteLog(Format("_faxNum = %d", static_cast<int>(faxPool_.size())));
  lineCount_ = count;
  // Sized once, before lines can link: AddToConf holds references to two records at a time, and a
  // resize would leave them dangling.
  confRecords_.assign(static_cast<size_t>(count), ConfRecord{});
  initResult = count > 0 ? 0 : -1;
}

TagShDrive::~TagShDrive() {
  WriteRawLog("~TagShDrive() ....");
  WriteRawLog("~ShClose() ....");
  library_->CloseCti();
  std::printf("SsmCloseCti() is OK.\n");
  WriteRawLog("ShClose() OK.");
  WriteRawLog("DeleteCriticalSection().");
}

int32_t TagShDrive::LineName(int32_t index, std::string* name) const {
  if (index < 0 || index >= lineCount_) {
    name->clear();
    return -1;
  }
  *name = trunks_[index].name;
  return 0;
}

std::unique_ptr<TagTelLine> TagShDrive::MakeLine(int32_t index, int32_t lineNo) {
  if (index < 0 || index >= lineCount_) return nullptr;
  const Trunk& trunk = trunks_[index];
  auto call = std::make_unique<TagShCall>(*this, trunk.channel, trunk.kind);
  // The table grows to fit the channel, with null for channels that have no line yet; CallOf
  // passes that null on.
  if (calls_.size() <= static_cast<size_t>(trunk.channel)) calls_.resize(trunk.channel + 1, nullptr);
  // A plain pointer for lookup by channel. The line object owns the call.
  calls_[trunk.channel] = call.get();
  auto line = std::make_unique<TagTelLine>();
  line->lineNo = lineNo;
  line->name = trunk.name;
  line->card = this;
  call->name = trunk.name;
  call->card = this;
  line->call = std::move(call);
  return line;
}

// Returns an index into the pool, not a channel number, or -1 when none is free. Testing and
// marking under one lock keeps two lines from taking the same channel.
int32_t TagShDrive::TakeFaxChannel() {
  std::lock_guard g(ShCardSettings().cardLock);
  WriteLog(Format("faxCount = %d, %d", faxCount, static_cast<int>(faxPool_.size())));
  if (faxCount == 0) faxCount = static_cast<int32_t>(faxPool_.size());
  for (size_t i = 0; i < faxPool_.size(); ++i) {
    Fax& f = faxPool_[i];
    // The channel state (0 idle); the fax state query has its own values.
    int state = library_->ChannelState(f.channel);
    WriteLog(Format("FaxGetState[%d] = %d, busy=%d", static_cast<int>(i), state, f.busy ? 1 : 0));
    // This test must come before the stop below, which would otherwise cut off a fax another line
    // is running.
    if (f.busy) continue;
    if (state == 0) {
      f.busy = true;
      return static_cast<int32_t>(i);
    }
    // A channel that is free but not idle is stopped and passed over; a later call can take it
    // once it is idle.
    library_->FaxStop(f.channel);
  }
  return -1;
}

int32_t TagShDrive::FaxChannel(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(faxPool_.size()) ? faxPool_[index].channel : -1;
}

// Takes the card lock itself, so the caller must not hold it: the mutex is not recursive.
void TagShDrive::ReleaseFaxChannel(int32_t index) {
  std::lock_guard g(ShCardSettings().cardLock);
  if (index >= 0 && index < static_cast<int32_t>(faxPool_.size())) faxPool_[index].busy = false;
}

// Callers that keep the reference hold the card lock while they use it. A channel out of range
// gets a scratch record, reset on each call, so what is written to it is lost and no real record
// changes.
TagShDrive::ConfRecord& TagShDrive::ConfRecordOf(int32_t ch) {
  if (ch >= 0 && ch < static_cast<int32_t>(confRecords_.size())) return confRecords_[static_cast<size_t>(ch)];
  scratchRecord_ = ConfRecord{};
  return scratchRecord_;
}

TagShCall* TagShDrive::CallOf(int32_t ch) const {
  return ch >= 0 && ch < static_cast<int32_t>(calls_.size()) ? calls_[static_cast<size_t>(ch)] : nullptr;
}

void TagShDrive::StopAndReleaseFax(int32_t index, TagNvCall& line) {
  constexpr int kFaxIdle = 1;  // the fax state query's idle state
  constexpr int64_t kStopLimitMs = 10000;
  int32_t faxCh = FaxChannel(index);
  if (faxCh < 0) return;
  library_->FaxStop(faxCh);
  const uint32_t start = TickMs();
  bool idle = false;
  while (true) {
    uint64_t mark = line.wake.Mark();
    idle = library_->FaxState(faxCh) == kFaxIdle;
    // Nothing is left once more than 9999 ms have passed, so the wait ends at ten seconds. The
    // state is read before the limit is tested, so a channel that turns idle at the last moment
    // still counts.
    int64_t left = MsUntilPassed(start, kStopLimitMs - 1);
    if (idle || left == 0) break;
    line.WaitForWake(mark, left);
  }
  // The channel is given back even after a timeout. TakeFaxChannel checks the card's state again
  // before lending it.
  if (!idle) WriteLog("SsmFaxStop() Timeout.");
  library_->DisconnectChannels(faxCh, line.channel);
  // Released last: earlier, another line could take the channel while it is still connected to
  // this one.
  ReleaseFaxChannel(index);
}

int32_t TagShDrive::FaxTotal() {
  std::lock_guard g(ShCardSettings().cardLock);
  return static_cast<int32_t>(faxPool_.size());
}

// Counts the channels lent out, not those the card reports as active.
int32_t TagShDrive::FaxBusy() {
  std::lock_guard g(ShCardSettings().cardLock);
  return static_cast<int32_t>(std::count_if(faxPool_.begin(), faxPool_.end(), [](const Fax& f) { return f.busy; }));
}

}  // namespace vz
