// vuzir-farend against a soft card of the test's own, found through the
// runtime directory like a running platform.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

#include "FarEndToolKit.h"
#include "FaxTestKit.h"
#include "LineScriptKit.h"
#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/softcard/ControlServer.h"
#include "lines/softcard/SoftCard.h"
#include "engine/TagMemNvs.h"
#include "platform/Clock.h"

namespace vz::test {
namespace {

// Each test gets a fresh card with four channels and its own runtime directory. The tool runs as a
// child process, mostly on a second thread, while the test's thread runs the script on the line.
// Both ends are then checked: the script's variables, and the tool's output and exit status.
class FarEndToolTest : public ::testing::Test {
 protected:
  // The runtime directory is set before the card is created, and RunTool passes the same one to
  // the tool, so both arrive at the same control socket. The last assertion checks the card's side
  // of that.
  void SetUp() override {
    ::setenv("VUZIR_RUNTIME_DIR", runtime.Path().c_str(), 1);
    std::ofstream(cardDir / "ShConfig.ini") << "[SoftCard]\nSerialNo = 7\n";
    // Channels 0 to 3 exist and no others, which is why the mistakes table can use 9 as a missing
    // channel.
    std::ofstream(cardDir / "ShIndex.ini") << "0 = 0\n1-2 = 11\n3 = 5\n";
    auto owned = std::make_unique<softcard::SoftCard>(true);
    // The raw pointer is taken before ownership moves to the drive. It serves for looking at the
    // card and is valid as long as the drive lives.
    card = owned.get();
    drive = std::make_unique<TagShDrive>(std::move(owned), cardDir.Path() + "/");
    ASSERT_EQ(drive->initResult, 0);
    ASSERT_EQ(card->ControlPath(), softcard::ControlSocketPath());
  }
  TagShCall& Call(int ch) {
    // The fixture keeps one line at a time: another Call replaces it, so a reference from an
    // earlier Call must not be used afterwards.
    line = drive->MakeLine(ch, ch);
    return static_cast<TagShCall&>(*line->call);
  }
  // The tool's expectation must be in place before the script dials.
  void WaitForExpectation(const std::string& text) {
    // Polls for up to 200 x 50 ms, about 10 seconds, for any expectation, then checks that it is
    // the wanted one. A timeout fails in that same check. A fatal failure here only leaves this
    // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    for (int i = 0; i < 200 && card->FarStatus().find("waiting") == std::string::npos; ++i) SleepMs(50);
    ASSERT_NE(card->FarStatus().find(text), std::string::npos) << card->FarStatus();
  }

  // Members are destroyed in reverse order: the line goes before the drive, and the drive with its
  // card before the directories they were given.
  TempDir runtime, cardDir;
  softcard::SoftCard* card = nullptr;
  std::unique_ptr<TagShDrive> drive;
  std::unique_ptr<TagTelLine> line;
  LineScript script;
};

TEST_F(FarEndToolTest, CallsALineSendsKeysAndHangsUp) {
  TagShCall& call = Call(1);
  // script.Run holds this thread until the script ends, so the tool needs another. If an assertion
  // returns early, the future's destructor still waits for the tool, which keeps the captured
  // references valid.
  auto tool = std::async(std::launch::async, [&] {
    return RunTool(runtime.Path(), "call 1 --from 800 --to 900 --keys 12 --keys-after 0.5 --hangup-after 2");
  });
  // Sleep(30) keeps the script on the line while the tool hangs up, so it is the far end that
  // finishes the call.
  ASSERT_TRUE(script.Run("keys = \"\";\nWaitRing(1);\nn = GetKeys(keys, 2, 10);\nSleep(30);\nOnDisconn();\nhandled = 1;\n",
                         call, 1));
  ToolRun run = tool.get();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" answered\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" keys sent 12\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" hung up\n"), std::string::npos) << run.output;
  EXPECT_EQ(script.Text("keys"), "12");
  EXPECT_EQ(script.Int("handled"), 1);
}

TEST_F(FarEndToolTest, RejectsTheNextOutgoingCallWithACause) {
  TagShCall& call = Call(2);
  auto tool = std::async(std::launch::async, [&] { return RunTool(runtime.Path(), "reject 34 --line 2"); });
  ASSERT_NO_FATAL_FAILURE(WaitForExpectation("waiting reject for 2-2"));
  ASSERT_TRUE(script.Run("r = OutCall(\"5\");\n", call, 2));
  ToolRun run = tool.get();
  // The script sees only the general result -6; the cause the tool gave is kept in the call's
  // releaseCause.
  EXPECT_EQ(script.Int("r"), -6);
  EXPECT_EQ(call.releaseCause, 34);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" released cause 34\n"), std::string::npos) << run.output;
}

TEST_F(FarEndToolTest, AnAnalogTrunkWithoutDialToneNeverDials) {
  TagShCall& call = Call(0);
  auto tool = std::async(std::launch::async, [&] { return RunTool(runtime.Path(), "answer --line 0 --dial-tone no"); });
  ASSERT_NO_FATAL_FAILURE(WaitForExpectation("waiting answer for 0-0"));
  ASSERT_TRUE(script.Run("r = OutCall(\"5\");\n", call, 0));
  ToolRun run = tool.get();
  // The script gets -1 here, not the -6 of a rejected call. The tool still exits with 0, since a
  // line without dial tone is what it was asked to play.
  EXPECT_EQ(script.Int("r"), -1);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" no dial tone\n"), std::string::npos) << run.output;
}

TEST_F(FarEndToolTest, StatusListsChannelsAndMistakesAreRefused) {
  ToolRun status = RunTool(runtime.Path(), "status");
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.output.find("   2 kind=11 state=0"), std::string::npos) << status.output;
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"call", 2, "call needs a line number"},
      {"call 1 --keys", 2, "--keys needs a value"},
      {"reject", 2, "reject needs a cause from 1 to 127"},
      {"dance", 2, "unknown command 'dance'"},
      {"answer --dial-tone maybe", 2, "--dial-tone needs yes or no"},
      {"call 9", 1, "no channel 9"},
      {"call 1 --play /nonexistent.wav", 1, "cannot read /nonexistent.wav"},
      {"fax-send", 2, "fax-send needs a file"},
      {"fax-receive --call 1", 2, "fax-receive needs a file"},
      {"fax-send a.tif --call x", 2, "--call needs a line number"},
      {"fax-send a.tif --keys 1", 2, "unknown option --keys for fax-send"},
      {"fax-receive b.tif --line 1 --from 5", 2, "unknown option --from for fax-receive"},
      {"answer --id X", 2, "unknown option --id for answer"},
  };
  // In this table status 2 marks a mistake in the command line, while 1 marks a well-formed
  // request that could not be carried out, such as a missing channel or an unreadable file.
  for (const Case& c : cases) {
    ToolRun run = RunTool(runtime.Path(), c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << "\n" << run.output;
  }
}

// Every far-end call is one connection with a thread of its own: once the
// tool has ended, the thread is joined, not kept until the card closes.
TEST_F(FarEndToolTest, EndedConnectionsAreJoined) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(RunTool(runtime.Path(), "status").status, 0);
  // The tool's exit does not mean the card's thread has finished too, so the count is polled for
  // up to 600 x 50 ms, about 30 seconds.
  for (int i = 0; i < 600 && card->ControlConnections() > 0; ++i) SleepMs(50);
  EXPECT_EQ(card->ControlConnections(), 0u);
}

TEST_F(FarEndToolTest, FaxSendCallsALineThatReceivesAndFaxReceiveAnswersALineThatSends) {
  std::string sent = script.dir / "sent.tif", received = script.dir / "received.tif";
  // The pages differ in length, 60 and 30 rows, so a swapped or lost page already shows in the
  // sizes tiffinfo reports.
  ASSERT_TRUE(WriteFaxTiff(sent, {{1728, 60}, {1728, 30}}));
  TagShCall& call = Call(1);  // both faxes on one line: the script keeps its call
  auto sender = std::async(std::launch::async, [&] {
    return RunTool(runtime.Path(), "fax-send '" + sent + "' --call 1 --id 'TOOL FAX'");
  });
  ASSERT_TRUE(script.Run("WaitRing(1);\nr = RecvFax(\"" + received + "\");\nHangup();\n", call, 1));
  ToolRun run = sender.get();
  EXPECT_EQ(script.Int("r"), 1);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" fax sent 2 pages\n"), std::string::npos) << run.output;
  EXPECT_EQ(TiffInfoPages(received), (std::vector<std::string>{"1728x60", "1728x30"}));

  auto receiver = std::async(std::launch::async, [&] {
    return RunTool(runtime.Path(), "fax-receive '" + script.dir / "back.tif" + "' --line 1");
  });
  ASSERT_NO_FATAL_FAILURE(WaitForExpectation("waiting answer for 1-1"));
  // The second script runs through the same LineScript as the first. Without clearing the cache,
  // the compiled receiving script could run again instead of the sending one.
  TagMemNvs::Cache().Clear();
  ASSERT_TRUE(script.Run("d = OutCall(\"5\");\nr = SendFax(\"" + received + "\");\nHangup();\n", call, 1));
  run = receiver.get();
  EXPECT_EQ(script.Int("r"), 1);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" fax received 2 pages"), std::string::npos) << run.output;
  // The file sent back is the one received in the first half, so comparing it with the original
  // covers both directions at once.
  EXPECT_EQ(ReadFaxPixels(script.dir / "back.tif"), ReadFaxPixels(sent));
}

TEST(FarEndToolAloneTest, SaysWhenNoPlatformRuns) {
  TempDir runtime;
  // RunTool sets the runtime directory in the tool's own command, so the value that earlier tests
  // left in the environment does not matter. The new directory has no card behind it.
  ToolRun run = RunTool(runtime.Path(), "status");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("no running VuZir soft card answers at"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace vz::test
