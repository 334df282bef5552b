// Telephony built-ins run from scripts on a recording call object.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/ScriptLimits.h"
#include "engine/TagMapObject.h"
#include "lines/LineScriptKit.h"
#include "lines/SipCallbacks.h"
#include "lines/TagNameConfCtrl.h"
#include "media/MediaTestUtil.h"
#include "media/TagMemVocs.h"
#include "platform/Clock.h"

namespace vz::test {
namespace {

// Runs short scripts through LineScript against a TestCall, which records what the built-ins ask
// of the line, and then checks the script's variables, the recorded calls and any files written.
// Table-driven script tests build a fresh script and call for each case, so no setting carries
// over to the next. The later tests also reach state that outlives one script: the shared voice
// store, the SIP callbacks, the script limits and the named rooms. Those tests need their clean-up
// steps and their order of calls, because what they leave behind is seen by whatever runs next in
// the process.
TEST(PlayBuiltin, ResolvesVoiceNamesAgainstTheSoundDirectory) {
  struct Case {
    const char* settings;  // script lines before the Play
    const char* name;      // as written in the script
    std::string expected;  // "D/" stands for the sound directory
  };
  // An extension is added only when the last path component has none: "a.b/c" becomes "a.b/c.WAV"
  // because the dot belongs to a directory, while "file.vox" stays as it is. Absolute names, with
  // a drive letter or a leading slash, skip the sound directory. The raw string holds doubled
  // backslashes, which the script's string literal reduces to single ones. SelectLan(3) is out of
  // range, so the directory stays the same.
  const Case cases[] = {
      {"", "hello", "D/hello.WAV"},
      {"", R"(C:\\voc\\a.wav)", R"(C:\voc\a.wav)"},
      {"", "sub/name", "D/sub/name.WAV"},
      {"", "/abs/x.wav", "/abs/x.wav"},
      {"", "a.b/c", "D/a.b/c.WAV"},
      {"", "file.vox", "D/file.vox"},
      {"SetSndExt(\".wav\");\n", "hello", "D/hello.wav"},
      {"SelectLan(3);\n", "hello", "D/hello.WAV"},
  };
  for (const Case& c : cases) {
    LineScript s;
    TestCall call;
    // The sound directory is set before the case's own settings, so relative names resolve under
    // this script's scratch directory.
    std::string source = s.SoundDir() + c.settings + "Play(\"" + c.name + "\");\n";
    ASSERT_TRUE(s.Run(source, call));
    ASSERT_EQ(call.plays.size(), 1u) << c.name;
    std::string expected = c.expected.starts_with("D/") ? s.dir.Path() + "/" + c.expected.substr(2) : c.expected;
    EXPECT_EQ(call.plays[0].file, expected) << c.name;
    EXPECT_TRUE(call.plays[0].breakOnKey);
    EXPECT_FALSE(call.plays[0].systemSound);
  }
}

// The setting has to arrive in two places: in the flag that goes with each play and in the call
// object's own field.
TEST(PlayBuiltin, BreakOnKeyFollowsSetBreak) {
  LineScript s;
  TestCall call;
  ASSERT_TRUE(s.Run("SetBreak(0);\nPlay(\"a\");\n", call));
  ASSERT_EQ(call.plays.size(), 1u);
  EXPECT_FALSE(call.plays[0].breakOnKey);
  EXPECT_EQ(call.breakOnKey, 0);
}

TEST(LineSettings, ResultsAndStoredValues) {
  struct Case {
    const char* statement;  // assigns r
    int32_t result;
  };
  // The results follow no common scheme. Some setters return the value they were given
  // (SelectLan(2) gives 2), others 0 or 1, and bad arguments mostly give -1. SetMaxTalkTime raises
  // 30 to 60 and turns -5 into 0. SetTones refuses 249 but takes 256. GetHookState turns from 0 to
  // 1 once WaitRing has answered the call.
  const Case cases[] = {
      {"r = SelectLan(3);", -1},         {"r = SelectLan(2);", 2},
      {"r = SetTimeoutVoc(5);", -1},      {"r = SetTimeoutVoc(\"t\");", 0},
      {"r = SetDispKeys(2);", 2},         {"r = SetHangupCause(16);", 16},
      {"r = SetCallType(3);", 3},         {"r = SetDialFailedTo(1);", 1},
      {"r = SetDialOn(2, 9);", 2},        {"r = SetCharge(5);", 1},
      {"r = SetTones(249, 1, 2, 3, 4, 5, 6, 7, 8, 9);", -1},
      {"r = SetTones(256, 1, 2, 3, 4, 5, 6, 7, 8, 9);", 0},
      {"r = SetSigPara(3, 1);", -1},      {"r = SetSigPara(2, \"text\");", 0},
      {"r = SetMaxTalkTime(30);", 60},    {"r = SetMaxTalkTime(-5);", 0},
      {"r = Answer(3);", 1},              {"r = IsRings(2);", 1},
      {"r = CheckDial();", 1},            {"r = GetHookState();", 0},
      {"WaitRing(1);\nr = GetHookState();", 1},
      {"r = SipGetDestAddr(1, 2);", -1},  {"r = JoinConf(\"room\", 0);", -2},
      {"r = ExitConf();", 0},             {"r = PlayConf(\"room\", \"a\", 1);", -1},
  };
  for (const Case& c : cases) {
    LineScript s;
    TestCall call;
    ASSERT_TRUE(s.Run(std::string("r = 0;\n") + c.statement + "\n", call));
    EXPECT_EQ(s.Int("r"), c.result) << c.statement;
  }
}

TEST(LineSettings, SelectLanOutOfRangeKeepsTheDirectory) {
  LineScript s;
  TestCall call;
  ASSERT_TRUE(s.Run("SetSndDir(\"zh\", \"x\\\\\", \"en\");\nSelectLan(2);\nSelectLan(3);\n"
                    "d = \"\";\ni = 0;\nGetCurSndDir(d, i);\n",
                    call));
  EXPECT_EQ(s.Text("d"), "en/");
  EXPECT_EQ(s.Int("i"), 2);
  EXPECT_EQ(s.script->settings.play.soundDirs[0], "zh/");
  EXPECT_EQ(s.script->settings.play.soundDirs[1], "x\\");
}

// A result of -1 from the call object stands for the timeout. The script names no timeout voice,
// so the default timeout.wav is looked up in the sound directory. It plays with breakOnKey off, so
// a late key does not cut it short, and only then is the call released. WaitRing connects the call
// first, which makes the release visible in the state.
TEST(GetKeysBuiltin, TimeoutPlaysTheTimeoutVoiceAndHangsUp) {
  LineScript s;
  TestCall call;
  call.getKeysResult = -1;
  ASSERT_TRUE(s.Run(s.SoundDir() + "WaitRing(1);\nk = \"\";\nr = GetKeys(k, 4, 5);\n", call));
  EXPECT_EQ(s.Int("r"), -1);
  ASSERT_EQ(call.plays.size(), 1u);
  EXPECT_EQ(call.plays[0].file, s.dir / "timeout.wav");
  EXPECT_FALSE(call.plays[0].breakOnKey);
  EXPECT_EQ(call.state.load(), kCallReleased);
}

// An empty timeout voice switches off the hang-up along with the prompt: the script still gets -1,
// but the call stays connected and the script decides what comes next.
TEST(GetKeysBuiltin, TimeoutWithoutTimeoutVoiceOnlyReturns) {
  LineScript s;
  TestCall call;
  call.getKeysResult = -1;
  ASSERT_TRUE(s.Run("WaitRing(1);\nSetTimeoutVoc(\"\");\nk = \"\";\nr = GetKeys(k, 4, 5);\n", call));
  EXPECT_EQ(s.Int("r"), -1);
  EXPECT_TRUE(call.plays.empty());
  EXPECT_EQ(call.state.load(), kCallConnected);
}

TEST(GetKeysBuiltin, StarToPointBothWaysAndTheEndKey) {
  struct Case {
    const char* settings;
    const char* typed;
    const char* keys;
    char endKey;
  };
  // With the setting on, which is the default, a typed star becomes a point: "12*5" gives "12.5".
  // With it off the mapping runs the other way, so "1.2" gives "1*2". Only the first character of
  // the SetEndKey text counts, so "*9" means '*', and an empty text passes '\0' to the call in
  // place of the default '#'.
  const Case cases[] = {
      {"", "12*5", "12.5", '#'},
      {"SetStarToPoint(0);\n", "12*5", "12*5", '#'},
      {"SetStarToPoint(0);\n", "1.2", "1*2", '#'},
      {"SetEndKey(\"*9\");\n", "3", "3", '*'},
      {"SetEndKey(\"\");\n", "3", "3", '\0'},
  };
  for (const Case& c : cases) {
    LineScript s;
    TestCall call;
    call.keysToGive = c.typed;
    // The call's result is handed to the script unchanged and is not recomputed from the keys: r
    // is 4 even where only "3" was typed.
    call.getKeysResult = 4;
    ASSERT_TRUE(s.Run(std::string(c.settings) + "k = \"\";\nr = GetKeys(k, 10, 5);\n", call));
    EXPECT_EQ(s.Text("k"), c.keys) << c.settings << c.typed;
    EXPECT_EQ(s.Int("r"), 4);
    EXPECT_EQ(call.endKeySeen, c.endKey) << c.settings;
  }
}

// The length is checked before the call object is asked: 120 digits give -100 without a dial,
// while 99 digits go through and return the line's own result, 0.
TEST(DialBuiltins, NumbersOfHundredDigitsAreRefusedUntouched) {
  LineScript s;
  TestCall call;
  std::string number(120, '5');
  ASSERT_TRUE(s.Run("r = Dial(\"" + number + "\");\nr2 = Dial(\"" + number.substr(0, 99) + "\");\n", call));
  EXPECT_EQ(s.Int("r"), -100);
  EXPECT_EQ(call.dialCalls, 1);  // only the 99-digit number reached the line
  EXPECT_EQ(s.Int("r2"), 0);
}

TEST(DialBuiltins, FailuresFollowTheDialFailureMode) {
  struct Case {
    const char* statement;
    int32_t mode, opResult;
    int32_t state, lastDial;
  };
  // The script gets the line's result in either mode; the mode only decides whether a failure
  // moves the call to kCallDialFailed (1) or leaves it connected (0). The two built-ins store
  // lastDialResult differently. Dial stores a failure only in mode 0 and leaves 0 in the other two
  // cases, so its positive result 2 is not stored. OutCall stores its result each time: -4, -4 and
  // 5.
  const Case cases[] = {
      {"r = Dial(\"123\");", 1, -3, kCallDialFailed, 0},
      {"r = Dial(\"123\");", 0, -3, kCallConnected, -3},
      {"r = Dial(\"123\");", 0, 2, kCallConnected, 0},
      {"r = OutCall(\"123\");", 1, -4, kCallDialFailed, -4},
      {"r = OutCall(\"123\");", 0, -4, kCallConnected, -4},
      {"r = OutCall(\"123\");", 0, 5, kCallConnected, 5},
  };
  for (const Case& c : cases) {
    LineScript s;
    TestCall call;
    call.dialResult = c.opResult;
    std::string source = "WaitRing(1);\nSetDialFailedTo(" + std::to_string(c.mode) + ");\n" + c.statement + "\n";
    ASSERT_TRUE(s.Run(source, call));
    EXPECT_EQ(s.Int("r"), c.opResult) << c.statement;
    EXPECT_EQ(call.state.load(), c.state) << c.statement << " mode " << c.mode;
    EXPECT_EQ(s.script->runState.lastDialResult, c.lastDial) << c.statement << " mode " << c.mode;
  }
}

TEST(SigRawData, HexTextsAndPlainTexts) {
  struct Case {
    std::string data;  // script expression
    int32_t length;
    int32_t result;
    std::string stored;
  };
  // With length 0, text that starts as hex digits is converted and spaces are skipped, so "01 02
  // 0A ff" gives 4 bytes. The lone last digit of "0102030" makes a byte of its own. In "0102zz99"
  // conversion stops at "zz", yet the length stays the text's 8, the rest being zeros. With a
  // length given, "hello" may be cut to 3 or taken with one zero byte after it (6), but 7 is
  // refused. A number in place of text gives -1, and 602 digits, which would make 301 bytes, give
  // -2.
  const Case cases[] = {
      {"\"01 02 0A ff\"", 0, 4, std::string("\x01\x02\x0a\xff", 4)},
      {"\"0102030\"", 0, 4, std::string("\x01\x02\x03\x00", 4)},
      {"\"0102zz99\"", 0, 8, std::string("\x01\x02\0\0\0\0\0\0", 8)},
      {"\"hello\"", 3, 3, "hel"},
      {"\"hello\"", 0, 5, "hello"},
      {"\"hello\"", 6, 6, std::string("hello\0", 6)},
      {"\"hello\"", 7, -1, "before"},
      {"12345678", 2, -1, "before"},
      {"\"" + std::string(602, '0') + "\"", 0, -2, "before"},
  };
  for (const Case& c : cases) {
    LineScript s;
    TestCall call;
    // The old content shows whether a refused call left the data alone: after -1 or -2 it must
    // still be "before".
    call.sigToSend = "before";
    LogLines log;
    std::string source = "d = " + c.data + ";\nr = SetSigRawData(d, " +
                         std::to_string(c.length) + ");\n";
    ASSERT_TRUE(s.Run(source, call));
    EXPECT_EQ(s.Int("r"), c.result) << c.data;
    EXPECT_EQ(call.sigToSend, c.stored) << c.data;
    if (c.result == -1) {
      EXPECT_TRUE(log.Has("SetSigRawData: 参数不对")) << c.data;
    }
  }
}

// Reading takes the bytes away, so the second call returns 0 and leaves its argument as it was.
// The zero byte in the middle checks that the length is carried with the data and the text does
// not end at the first zero.
TEST(SigRawData, GetSigRawDataTakesTheReceivedBytes) {
  LineScript s;
  TestCall call;
  call.sigReceived = std::string("\x10\0\x20", 3);
  ASSERT_TRUE(s.Run("d = \"\";\nr = GetSigRawData(d);\nd2 = \"none\";\nr2 = GetSigRawData(d2);\n", call));
  EXPECT_EQ(s.Int("r"), 3);
  EXPECT_EQ(s.Var("d").text(), std::string("\x10\0\x20", 3));
  EXPECT_EQ(s.Int("r2"), 0);
  EXPECT_EQ(s.Text("d2"), "none");
}

// Two A-law prompts of 0.25 s and 0.5 s in the directory, "a.wav" and "b.wav".
void WritePrompts(const LineScript& s) {
  WriteWave(s.dir / "a.wav", Tone(2000, 440));
  WriteWave(s.dir / "b.wav", Tone(4000, 660));
}

// A file without a data chunk counts as 0 bytes, so a malformed collection fails the size
// comparison and nothing is dereferenced.
size_t DataBytes(const std::vector<uint8_t>& file) {
  auto data = LocateWaveData(file);
  return data ? data->size : 0;
}

TEST(PlayToFile, CollectsTheVoicesIntoOneWaveFile) {
  LineScript s;
  TestCall call(kLineVirtual);
  WritePrompts(s);
  LogLines log;
  // The last argument is the channel, 3, which gives the collection its name, t3.wav. The missing
  // voice and the number's missing word files must add nothing to it, though Play reports -1 and
  // PlayNumber 0.
  ASSERT_TRUE(s.Run(s.SoundDir() +
                        "SetSndExt(\".wav\");\nr0 = SetPlayToFile(1);\nPlay(\"a\");\nPlay(\"b\");\n"
                        "r = Play(\"missing\");\nn = PlayNumber(\"15\", 0);\n",
                    call, 3));
  EXPECT_EQ(s.Int("r0"), 0);
  EXPECT_EQ(s.Int("r"), -1);
  EXPECT_TRUE(log.Has("Open file error: " + (s.dir / "missing.wav")));
  EXPECT_EQ(s.Int("n"), 0);  // word files missing: logged and skipped
  EXPECT_TRUE(call.plays.empty());
  std::string collection = s.dir / "t3.wav";
  std::vector<uint8_t> bytes = ReadBytes(collection);
  // A 46-byte header, then one A-law byte per sample: 46 + 2000 + 4000 = 6046. A second header
  // copied along with "b" would make the file longer.
  ASSERT_EQ(bytes.size(), 46u + 2000 + 4000);
  EXPECT_EQ(DataBytes(bytes), 6000u);
  // The RIFF size at offset 4 leaves out the first 8 bytes of the file, so it must be 6046 - 8 =
  // 6038. That holds only if the header is brought up to date as voices are appended.
  EXPECT_EQ(GetLe32(bytes.data() + 4), bytes.size() - 8);
  ExpectSoxReads(collection);
  // Destroying the script deletes the file, so the checks that read the collection have to come
  // before this line.
  s.script.reset();  // the line's number voice file goes with its script
  EXPECT_FALSE(std::filesystem::exists(collection));
}

// The second SetPlayToFile(1) drops the 4000 bytes of "b", so only the 2000 of "a" remain. After
// SetPlayToFile(0) the next Play goes to the line again, which is the single recorded play, and
// the collection keeps its content.
TEST(PlayToFile, SwitchingOnAgainEmptiesTheCollection) {
  LineScript s;
  TestCall call;
  WritePrompts(s);
  ASSERT_TRUE(s.Run(s.SoundDir() + "SetSndExt(\".wav\");\nSetPlayToFile(1);\nPlay(\"b\");\nSetPlayToFile(1);\n"
                                   "Play(\"a\");\nSetPlayToFile(0);\nPlay(\"a\");\n",
                    call));
  EXPECT_EQ(DataBytes(ReadBytes(s.dir / "t0.wav")), 2000u);
  EXPECT_EQ(call.plays.size(), 1u);
}

// The collection is created in the sound directory, so a directory that does not exist makes
// SetPlayToFile return -1. The Play that follows must then reach the line and not vanish into a
// file that was never opened.
TEST(PlayToFile, UncreatableCollectionFails) {
  LineScript s;
  TestCall call;
  ASSERT_TRUE(s.Run("SetSndDir(\"/nonexistent/dir\", \"\", \"\");\nr = SetPlayToFile(1);\nPlay(\"a\");\n", call));
  EXPECT_EQ(s.Int("r"), -1);
  EXPECT_EQ(call.plays.size(), 1u);  // the mode stayed off
}

TEST(MemoryVoices, PlayUsesTheLinesOwnStoreThenTheSharedOne) {
  LineScript s;
  TestCall call;
  WritePrompts(s);
  // The second argument picks the store: 0 for the line's own, 1 for the shared one. Loading
  // returns the file's size in bytes, -2 for a voice already loaded or a missing file, and -1 when
  // the name is not text. "a" and "b" are played once while loaded and once after unloading, where
  // "*" empties the whole shared store.
  ASSERT_TRUE(s.Run(s.SoundDir() +
                        "SetSndExt(\".wav\");\n"
                        "l1 = LoadVocFile(\"a\", 0);\nl2 = LoadVocFile(\"a\", 0);\nl3 = LoadVocFile(5, 0);\n"
                        "l4 = LoadVocFile(\"b\", 1);\nl5 = LoadVocFile(\"missing\", 0);\n"
                        "Play(\"a\");\nPlay(\"b\");\n"
                        "u1 = UnloadVocFile(\"a\", 0);\nu2 = UnloadVocFile(\"*\", 1);\nu3 = UnloadVocFile(3, 1);\n"
                        "Play(\"a\");\nPlay(\"b\");\n",
                    call));
  size_t sizeA = ReadBytes(s.dir / "a.wav").size(), sizeB = ReadBytes(s.dir / "b.wav").size();
  EXPECT_EQ(s.Int("l1"), static_cast<int32_t>(sizeA));
  EXPECT_EQ(s.Int("l2"), -2);
  EXPECT_EQ(s.Int("l3"), -1);
  EXPECT_EQ(s.Int("l4"), static_cast<int32_t>(sizeB));
  EXPECT_EQ(s.Int("l5"), -2);
  EXPECT_EQ(s.Int("u1"), 0);
  EXPECT_EQ(s.Int("u2"), 0);
  EXPECT_EQ(s.Int("u3"), -1);
  // The two plays before the unload come from memory, "a" from the line's store and "b" from the
  // shared one, and carry the whole wave file with its header.
  ASSERT_EQ(call.memoryPlays.size(), 2u);
  EXPECT_EQ(call.memoryPlays[0], ReadBytes(s.dir / "a.wav"));
  EXPECT_EQ(call.memoryPlays[1], ReadBytes(s.dir / "b.wav"));
  ASSERT_EQ(call.plays.size(), 2u);  // after unloading, from the files
  // This store belongs to the process and not to the script, so a voice left in it would be found
  // by later tests.
  EXPECT_EQ(ProcessMemVocs().Count(), 0u);
}

TEST(SipAndIm, PassThroughsReachTheCallObject) {
  LineScript s;
  TestCall call;
  std::string longText(100, 'x');
  // ImSend checks the length itself: 100 characters are refused with -100, while the short text is
  // sent and gives 0.
  ASSERT_TRUE(s.Run("t = \"\";\nr1 = ImRead(1, t, 0, 0);\nr2 = ImSend(\"" + longText +
                        "\", 1, 2);\nr3 = ImSend(\"short\", 1, 2);\nf = ImMsgGetField(1, \"From\", 0);\n"
                        "a = \"\";\nb = \"\";\nr4 = SipGetPeerMsg(a, b);\n",
                    call));
  EXPECT_EQ(s.Int("r1"), 3);
  EXPECT_EQ(s.Text("t"), "message");
  EXPECT_EQ(s.Int("r2"), -100);
  EXPECT_EQ(s.Int("r3"), 0);
  EXPECT_EQ(s.Text("f"), "field of From");
  EXPECT_EQ(s.Int("r4"), 0);
}

TEST(SipAndIm, CallbacksRunTheRememberedFunction) {
  std::string o1, o2;
  // With no function registered for a callback the result is -100, the same code as after its
  // script has gone.
  EXPECT_EQ(RunSipCallback(TagSipCallback::kGetAccPwdIp, "x", &o1, &o2), -100);
  {
    // The inner block decides when the script is destroyed. The functions stay callable after Run
    // has returned, for as long as this object lives, and the check after the block needs it gone.
    LineScript s;
    TestCall call;
    ASSERT_TRUE(s.Run("function pwd(user, p1, p2)\n{\n  p1 = \"secret-\" + user;\n  p2 = \"ip\";\n  return(7);\n}\n"
                      "function two(a, b)\n{\n  return(1);\n}\n"
                      "r = SetOnSipGetAccPwd(pwd);\nSetOnSipGetAccPwdIp(two);\nn = 5;\nSetOnSipRegisterNotify(n);\n",
                      call));
    EXPECT_EQ(s.Int("r"), 0);
    // The function's return value becomes the result, and what it assigned to its second and third
    // parameters comes back in o1 and o2.
    EXPECT_EQ(RunSipCallback(TagSipCallback::kGetAccPwd, "alice", &o1, &o2), 7);
    EXPECT_EQ(o1, "secret-alice");
    EXPECT_EQ(o2, "ip");
    // A registered function that takes two parameters where the callback passes three gives -102.
    // A registered value that is no function, here the number 5, gives -101.
    EXPECT_EQ(RunSipCallback(TagSipCallback::kGetAccPwdIp, "x", &o1, &o2), -102);
    EXPECT_EQ(RunSipCallback(TagSipCallback::kRegisterNotify, "x", &o1, &o2), -101);
  }
  // The script has ended: its functions are forgotten.
  EXPECT_EQ(RunSipCallback(TagSipCallback::kGetAccPwd, "alice", &o1, &o2), -100);
}

// A callback's function that hands back dictionaries, in its result and in
// an output, leaves none of them alive once its texts have been read.
TEST(SipAndIm, CallbacksLetGoOfTheDictionariesTheyReturn) {
  LineScript s;
  TestCall call;
  ASSERT_TRUE(s.Run("function pwd(user, p1, p2)\n{\n  m[1] = user;\n  p2 = m;\n  p1 = \"secret\";\n  return(m);\n}\n"
                    "SetOnSipGetAccPwd(pwd);\n",
                    call));
  // The baseline is taken after the script has run, so only dictionaries from the callbacks can
  // change the count. Comparing for equality catches a dictionary that is kept as well as one
  // released too often, and repeating the callback shows a slow drift.
  size_t live = TagMapObject::Store().Live();
  std::string o1, o2;
  for (int i = 0; i < 3; ++i) {
    RunSipCallback(TagSipCallback::kGetAccPwd, "alice", &o1, &o2);
    EXPECT_EQ(o1, "secret");
    // A dictionary in an output is turned into text before it is let go, so its entry must still
    // be readable here.
    EXPECT_NE(o2.find("alice"), std::string::npos) << o2;
    EXPECT_EQ(TagMapObject::Store().Live(), live) << "after callback " << i;
  }
}

// A callback is one level of calls on the thread that runs it, as the
// line's own call of the function would be: with room for one level only,
// the function may not call another.
TEST(SipAndIm, CallbacksCountAsOneLevelOfCalls) {
  struct Case {
    int32_t callDepth;
    bool alreadyNested;  // the calling thread is inside a run of its own
    int32_t result;
  };
  // With depth 2, pwd takes the first level and inner the second, giving 42. With depth 1, pwd
  // runs but its call of inner is refused, giving -1. If the thread already holds the only level,
  // pwd itself cannot start and the callback returns -103.
  const Case cases[] = {{2, false, 42}, {1, false, -1}, {1, true, -103}};
  TagScriptLimits saved = ScriptLimits();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.callDepth << (c.alreadyNested ? ", nested" : ""));
    LineScript s;
    TestCall call;
    ASSERT_TRUE(s.Run("function inner()\n{\n  return(42);\n}\n"
                      "function pwd(user, p1, p2)\n{\n  r = inner();\n  return(r);\n}\n"
                      "SetOnSipGetAccPwd(pwd);\n",
                      call));
    // The limit is lowered only after the script has run, so it affects the callback and not the
    // registration.
    TagScriptLimits limits = saved;
    limits.callDepth = c.callDepth;
    SetScriptLimits(limits);
    std::string o1, o2;
    int32_t result;
    if (c.alreadyNested) {
      // Takes one level on this thread until the block ends, as if the callback came from inside
      // another script run.
      TagNesting outer;
      ASSERT_TRUE(outer.entered());
      result = RunSipCallback(TagSipCallback::kGetAccPwd, "alice", &o1, &o2);
    } else {
      result = RunSipCallback(TagSipCallback::kGetAccPwd, "alice", &o1, &o2);
    }
    // The limits are shared by the process, so the next case's script would otherwise run under
    // this case's depth.
    SetScriptLimits(saved);
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(LimitFaultPending()) << "a refusal is not left for this thread's next run";
  }
}

// Callbacks from several threads at once share the function's variables:
// each must see its own argument through to its own outputs.
TEST(SipAndIm, CallbacksFromTwoThreadsTakeTurns) {
  LineScript s;
  TestCall call;
  ASSERT_TRUE(s.Run("function pwd(user, p1, p2)\n{\n  p1 = \"secret-\" + user;\n  p2 = user;\n  return(1);\n}\n"
                    "SetOnSipGetAccPwd(pwd);\n",
                    call));
  // Each thread counts into an int of its own, so the counters need no lock. If two callbacks
  // mixed their variables, alice could get back "secret-bob" or the other user's name, and that
  // round would count as wrong.
  auto ask = [](const std::string& user, int* mismatches) {
    for (int i = 0; i < 200; ++i) {
      std::string o1, o2;
      int32_t r = RunSipCallback(TagSipCallback::kGetAccPwd, user, &o1, &o2);
      if (r != 1 || o1 != "secret-" + user || o2 != user) ++*mismatches;
    }
  };
  int aliceWrong = 0, bobWrong = 0;
  std::thread other(ask, "bob", &bobWrong);
  ask("alice", &aliceWrong);
  // Joining comes before bobWrong is read and before the script, whose function the thread calls,
  // is destroyed.
  other.join();
  EXPECT_EQ(aliceWrong, 0);
  EXPECT_EQ(bobWrong, 0);
}

// Failing to create the room gives -2 and there is nothing to close. If creating works but joining
// fails, the result is -3 and the new room is closed again, so no empty room stays behind. Success
// returns the number of members, here 1.
TEST(NamedRooms, JoinFailuresCloseTheNewRoomAndLeaveNone) {
  struct Case {
    int32_t create, join, result, closed, members;
  };
  // A line type without rooms (create -1, as on virtual lines) gets -2.
  const Case cases[] = {{-1, 0, -2, 0, 0}, {0, -1, -3, 1, 0}, {0, 0, 1, 0, 1}};
  for (const Case& c : cases) {
    LineScript s;
    TestCall call;
    call.createRoomResult = c.create;
    call.joinRoomResult = c.join;
    ASSERT_TRUE(s.Run("r = JoinConf(\"sales\", 1);\n", call, 30));
    EXPECT_EQ(s.Int("r"), c.result) << c.create << " " << c.join;
    // Checked before Exit below, because the last member's leaving closes the room too and would
    // raise the count.
    EXPECT_EQ(call.closedRooms, c.closed);
    EXPECT_EQ(NameConfCtrl().Members("sales", nullptr), c.members);
    // The room store outlives the call object, so the line must leave before it is destroyed, and
    // the next case must find no "sales" room.
    NameConfCtrl().Exit(call);
  }
}

TEST(NamedRooms, BuiltinsReportMembersAndOutArguments) {
  LineScript s;
  TestCall call;
  call.createRoomResult = call.joinRoomResult = 0;
  // The output variables start with values that cannot be mistaken for results. For channel 77,
  // which is in no room, IsInConf must return 0 and also clear them to "" and 0. The run uses
  // channel 40, so that is the key to look for in m.
  ASSERT_TRUE(s.Run("m = 0;\nroom = \"x\";\nlst = 3;\nr2 = \"x\";\nl2 = 3;\n"
                    "j = JoinConf(\"hall\", 1);\nn = GetConfNum(\"hall\", m);\nf = m[40];\n"
                    "mine = IsInConf(40, r2, l2);\nother = IsInConf(77, room, lst);\nch = RecConfCh(\"hall\", 40, \"\");\n"
                    "e = ExitConf();\nz = GetConfNum(\"hall\", m);\nunknown = GetConfNum(\"nosuch\", m);\n",
                    call, 40));
  EXPECT_EQ(s.Int("j"), 1);
  EXPECT_EQ(s.Int("n"), 1);
  EXPECT_EQ(s.Int("f"), 1) << "members[channel] is the listen flag";
  EXPECT_EQ(s.Int("mine"), 1);
  EXPECT_EQ(s.Text("r2"), "hall");
  EXPECT_EQ(s.Int("l2"), 1);
  EXPECT_EQ(s.Int("other"), 0);
  EXPECT_EQ(s.Text("room"), "");
  EXPECT_EQ(s.Int("lst"), 0);
  EXPECT_EQ(s.Int("ch"), 0) << "an empty file starts nothing";
  EXPECT_EQ(s.Int("e"), 7) << "the room handle";
  // The only member has left, so the room is gone and counts 0 members, just like a name that was
  // never used.
  EXPECT_EQ(s.Int("z"), 0);
  EXPECT_EQ(s.Int("unknown"), 0);
  EXPECT_EQ(call.lastConfFlag, 1);
}

TEST(NamedRooms, RecordAndPlayResults) {
  TestCall a, b;
  a.channel = 50;
  b.channel = 51;
  a.createRoomResult = a.joinRoomResult = b.joinRoomResult = 0;
  TagNameConfCtrl& store = NameConfCtrl();
  // Join returns the member count after joining, 1 and then 2. Only a needs a createRoomResult,
  // since b enters a room that already exists.
  ASSERT_EQ(store.Join(a, "desk", 0), 1);
  ASSERT_EQ(store.Join(b, "desk", 1), 2);
  // Sets result and handle together because both decide: a result of 0 with handle 0 still counts
  // as a failure, -3.
  auto set = [](int32_t& result, int32_t& handle, int32_t r, int32_t h) {
    result = r;
    handle = h;
  };
  // The setup is a function so that the call's answers change just before the step runs, and not
  // while the table is being built.
  struct Step {
    const char* what;
    std::function<void()> setup;
    std::function<int32_t()> run;
    int32_t expected;
  };
  // The steps share one room and must run in this order. A successful record keeps running, so the
  // next one gets -2. The waiting play frees its handle, so the plain play after it succeeds and
  // then blocks another with -2. Answers set by one step last until they are replaced: "play" has
  // an empty setup and still gets handle 6 from the step before.
  const Step steps[] = {
      {"record an unknown room", [] {}, [&] { return store.Record(a, "nosuch", "f"); }, -1},
      {"a record with no handle", [&] { set(a.recordRoomResult, a.recordRoomHandle, 0, 0); },
       [&] { return store.Record(a, "desk", "f"); }, -3},
      {"a record that fails", [&] { set(a.recordRoomResult, a.recordRoomHandle, -1, 5); },
       [&] { return store.Record(a, "desk", "f"); }, -3},
      {"record", [&] { set(a.recordRoomResult, a.recordRoomHandle, 0, 9); }, [&] { return store.Record(a, "desk", "f"); }, 9},
      {"record again", [] {}, [&] { return store.Record(a, "desk", "f"); }, -2},
      {"member record of an unknown room", [] {}, [&] { return store.RecordMember(a, "nosuch", 51, "f"); }, -1},
      {"member record of a line not in the room", [] {}, [&] { return store.RecordMember(a, "desk", 99, "f"); }, -1},
      {"member record with an empty file", [] {}, [&] { return store.RecordMember(a, "desk", 51, ""); }, 0},
      {"member record that fails", [&] { set(a.recordMemberResult, a.recordMemberHandle, -1, 4); },
       [&] { return store.RecordMember(a, "desk", 51, "f"); }, -3},
      {"member record", [&] { set(a.recordMemberResult, a.recordMemberHandle, 0, 4); },
       [&] { return store.RecordMember(a, "desk", 51, "f"); }, 0},
      {"play an unknown room", [] {}, [&] { return store.Play(a, "nosuch", "f", false); }, -1},
      {"a play that fails", [&] { set(a.playRoomResult, a.playRoomHandle, -1, 6); },
       [&] { return store.Play(a, "desk", "f", false); }, -3},
      {"a play with no handle", [&] { set(a.playRoomResult, a.playRoomHandle, 0, 0); },
       [&] { return store.Play(a, "desk", "f", false); }, -3},
      {"play and wait: the handle is free again afterwards", [&] { set(a.playRoomResult, a.playRoomHandle, 0, 6); },
       [&] { return store.Play(a, "desk", "f", true); }, 6},
      {"play", [] {}, [&] { return store.Play(a, "desk", "f", false); }, 6},
      {"play again while playing", [] {}, [&] { return store.Play(a, "desk", "f", false); }, -2},
  };
  for (const Step& s : steps) {
    s.setup();
    EXPECT_EQ(s.run(), s.expected) << s.what;
  }
  // The member record started in the table must be at least 30 ms old for the next check. Asking
  // again for a member being recorded returns that age, where a room record returns -2.
  SleepMs(30);
  EXPECT_GE(store.RecordMember(a, "desk", 51, "f"), 30) << "a running member record gives its age in ms";
  EXPECT_EQ(a.stoppedRoomPlays, 1) << "the waiting play was stopped";
  // The recorded member leaves: its record stops; the room stays.
  EXPECT_EQ(store.Exit(b), 7);
  // The stop goes through the call object of the member being recorded, b, although a started the
  // record.
  EXPECT_EQ(b.stoppedMemberRecords, 1);
  EXPECT_EQ(b.closedRooms, 0);
  // The last member closes the room and stops its record and play.
  EXPECT_EQ(store.Exit(a), 7);
  EXPECT_EQ(a.stoppedRoomRecords, 1);
  // One stop came from the waiting play, the second from the play still running when the room
  // closed.
  EXPECT_EQ(a.stoppedRoomPlays, 2);
  EXPECT_EQ(a.closedRooms, 1);
  // This flag does not follow the last argument of Join: a joined with 0 and ends with 1, while b
  // joined with 1 and ends with 0.
  EXPECT_EQ(a.lastConfFlag, 1);
  EXPECT_EQ(b.lastConfFlag, 0);
  EXPECT_EQ(store.Exit(a), 0) << "in no room";
}

}  // namespace
}  // namespace vz::test
