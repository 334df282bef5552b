// A whole line drive over the soft card, for tests of operations that look
// other lines up through the drive (links, conferences, named rooms): card
// lines 0 to 5 (ISUP channels) and one virtual line, 6. Far-end callers
// play a tone and record what they hear; scripts run on several lines at
// once, one thread each.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LineScriptKit.h"
#include "ToneKit.h"
#include "lines/TagNameConfCtrl.h"
#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/TagTelDrive.h"
#include "lines/softcard/SoftCard.h"

namespace vz::test {

class CardLinesTest : public ::testing::Test {
 protected:
  static constexpr int kCardLines = 6, kVirtualLine = 6;

  void SetUp() override {
    char buf[4096];
    oldDir_ = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    std::filesystem::create_directory(dir / "run");
    setenv("VUZIR_RUNTIME_DIR", (dir / "run").c_str(), 1);
    std::ofstream(dir / "ShConfig.ini") << "[SoftCard]\nSerialNo = 77\n";
    std::ofstream(dir / "ShIndex.ini") << "0-" << kCardLines - 1 << " = 11\n";
    std::ofstream(dir / "VuZirRun.cfg") << "CARD_DIR = " << dir.Path() << "\nVIR_LINES_NUM = 1\nLANGUAGE_TYPE = EN\n";
    ShCardSettings().confEnabled.store(true);
    drive = std::make_unique<TagTelDrive>("VuZirRun.cfg", &cfg);
    ASSERT_EQ(drive->initResult.load(), 0);
    card = dynamic_cast<softcard::SoftCard*>(&static_cast<TagShDrive*>(drive->Line(0)->card)->Library());
    ASSERT_NE(card, nullptr);
  }
  void TearDown() override {
    for (auto& s : scripts) s.reset();
    drive.reset();
    ShCardSettings().confEnabled.store(true);
    EXPECT_EQ(chdir(oldDir_.c_str()), 0);
  }

  TagShCall& Call(int line) { return static_cast<TagShCall&>(*drive->Line(line)->call); }

  // What the caller on a channel heard.
  std::string Heard(int ch) { return dir / ("heard" + std::to_string(ch) + ".wav"); }

  // A far-end caller on a channel that says a tone from the answer and
  // hangs up `hangupMs` after it.
  std::shared_ptr<softcard::FarSession> Caller(int ch, double hz, int hangupMs) {
    std::string tone = dir / ("say" + std::to_string(ch) + ".wav");
    WriteToneFile(tone, hz, hangupMs / 1000.0 + 1);
    softcard::FarCallPlan plan;
    plan.from = "1380000" + std::to_string(ch);
    plan.to = "95588";
    plan.play = tone;
    plan.record = Heard(ch);
    plan.hangupAfterMs = hangupMs;
    auto far = std::make_shared<softcard::FarSession>();
    EXPECT_EQ(card->FarCall(ch, plan, far), 0);
    return far;
  }

  // Runs one script per line, all at once; returns when every one ended.
  void RunLines(const std::vector<std::pair<int, std::string>>& sources) {
    std::vector<std::thread> threads;
    for (const auto& [line, source] : sources) {
      scripts[line] = std::make_unique<LineScript>();
      threads.emplace_back([this, line, source] { scripts[line]->Run(source, Call(line), line); });
    }
    for (auto& t : threads) t.join();
  }
  LineScript& Script(int line) { return *scripts[line]; }

  TempDir dir;
  TagRunCfg cfg;
  std::unique_ptr<TagTelDrive> drive;
  softcard::SoftCard* card = nullptr;
  std::unique_ptr<LineScript> scripts[kCardLines + 1];

 private:
  std::string oldDir_;
};

}  // namespace vz::test
