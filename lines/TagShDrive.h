// The voice-card driver: the card object of the telephony card's channels.
// It starts the card library with its configuration files, names each
// channel by its kind, makes one line with a TagShCall per channel and
// keeps the pool of fax resource channels.
//
// Built by the line drive on the shell's thread before any line runs; the
// fax pool and the card settings' lock are shared by the line threads
// afterwards. The drive owns the card library; lines own their calls.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lines/TagNvCard.h"
#include "lines/card/CardLibrary.h"

namespace vz {

class TagShCall;

// Signalling of a digital channel.
enum ShSignalling : int32_t { kSigNone = 0, kSigSs1 = 1, kSigIsup = 2, kSigTup = 3 };

// Process-wide card settings (Card.ini and the card's serial number).
struct TagShCardSettings {
  std::atomic<bool> callerIsNational{false};  // CALLER_IS_NATION_NUM
  std::atomic<bool> confEnabled{true};        // CONF
  std::mutex serialLock;
  std::string serialText;  // the card serial number in decimal, at most 40 characters
  std::mutex cardLock;     // the fax pool, conference identifiers and membership
};
TagShCardSettings& ShCardSettings();
std::string CardSerialNumberText();

// How the driver sees a channel kind: its name format, line type and signalling
// (defaultSignalling for the kinds that take the protocol file's choice).
struct TagShKindInfo {
  const char* nameFormat;
  int32_t lineType;
  int32_t signalling;
};
TagShKindInfo ShKindInfo(int32_t kind, int32_t defaultSignalling);

// The first meaningful line of Protocol.ini: ISUP 2, TUP 3, SS1 1, else 0.
int32_t ReadDefaultSignalling(const std::string& path);
// Card.ini: CONF and CALLER_IS_NATION_NUM.
void ReadCardIni(const std::string& path);
// The folder of ShConfig.ini and ShIndex.ini, ending with '/': CARD_DIR,
// else $VUZIR_CARD_DIR, else the working directory.
std::string CardConfigDir(const std::string& cardDirSetting);

class TagShDrive final : public TagNvCard {
 public:
  TagShDrive(std::unique_ptr<CardLibrary> library, const std::string& cardDir);
  ~TagShDrive() override;

  int32_t LineName(int32_t index, std::string* name) const override;
  std::unique_ptr<TagTelLine> MakeLine(int32_t index, int32_t lineNo) override;

  CardLibrary& Library() { return *library_; }
  int32_t initResult = -1;
  int32_t defaultSignalling = 0;
  int32_t faxCount = 0;

  // Conference membership of a channel: the library conference it is in
  // (-1 none) and the channel whose line added it there (-1 none). Read and
  // written only under the card lock; a channel out of range gets a scratch
  // record that nothing else reads.
  struct ConfRecord {
    int32_t conf = -1;
    int32_t owner = -1;
  };
  ConfRecord& ConfRecordOf(int32_t ch);
  // The call object made for a channel, nullptr when none.
  TagShCall* CallOf(int32_t ch) const;

  // Fax pool: the index of a free fax channel marked busy, -1 when none.
  int32_t TakeFaxChannel();
  int32_t FaxChannel(int32_t index) const;
  void ReleaseFaxChannel(int32_t index);
  // Stops the fax on a pool record's channel, waits (at most 10 s) until the
  // card reports it idle, disconnects it from the line's channel and frees
  // it. The line sleeps on its wake event, which the card signals when the
  // linked fax's state changes.
  void StopAndReleaseFax(int32_t index, TagNvCall& line);
  // The number of fax channels, and how many are busy.
  int32_t FaxTotal();
  int32_t FaxBusy();

 private:
  struct Trunk {
    int32_t channel;
    std::string name;
    int32_t kind;
  };
  struct Fax {
    bool busy;
    int32_t channel;
  };
  std::unique_ptr<CardLibrary> library_;
  std::vector<Trunk> trunks_;
  std::vector<TagShCall*> calls_;  // not owned
  std::vector<Fax> faxPool_;
  std::vector<ConfRecord> confRecords_;  // per channel, under the card lock
  ConfRecord scratchRecord_;
};

}  // namespace vz
