// A soft card of a test's own behind a card driver, and the far end's
// events as a test reads them.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/softcard/SoftCard.h"
#include "support/TempDir.h"

namespace vz::test {

inline bool HasEvent(softcard::FarSession& s, const std::string& text) {
  for (const auto& e : s.Events()) {
    if (e.text == text) return true;
  }
  return false;
}

// Every event with its milliseconds, then how the session ended: for failure messages.
inline std::string EventList(softcard::FarSession& s) {
  std::string out;
  for (const auto& e : s.Events()) out += std::to_string(e.ms) + " " + e.text + "\n";
  return out + (s.Finished() ? "finished: " + s.Why() : "not finished");
}

// The card's channels as ShIndex.ini lines declare them, without a control socket.
class SoftCardUnderTest {
 public:
  // False (with a test failure) when the card did not start. `settings`
  // are more lines of the card's ShConfig.ini section.
  bool Start(const std::string& index, const std::string& settings = "") {
    std::ofstream(cardDir / "ShConfig.ini") << "[SoftCard]\nSerialNo = 1\nNoAnswerSeconds = 20\n" << settings;
    std::ofstream(cardDir / "ShIndex.ini") << index;
    auto owned = std::make_unique<softcard::SoftCard>(false);
    card = owned.get();
    drive = std::make_unique<TagShDrive>(std::move(owned), cardDir.Path() + "/");
    EXPECT_EQ(drive->initResult, 0);
    return drive->initResult == 0;
  }
  // The line of a channel, made once: the scripts run on it keep its call.
  TagShCall& Call(int ch) {
    auto& line = lines[ch];
    if (!line) line = drive->MakeLine(ch, ch);
    return static_cast<TagShCall&>(*line->call);
  }
  // The calls of channels 0 to count - 1, all made at once: threads that
  // each use one of them then never touch the map.
  std::vector<TagShCall*> Calls(int count) {
    std::vector<TagShCall*> calls;
    for (int ch = 0; ch < count; ++ch) calls.push_back(&Call(ch));
    return calls;
  }

  TempDir cardDir;
  softcard::SoftCard* card = nullptr;
  std::unique_ptr<TagShDrive> drive;
  std::map<int, std::unique_ptr<TagTelLine>> lines;
};

}  // namespace vz::test
