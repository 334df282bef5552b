// Runs small scripts on a line whose call object records what the
// telephony built-ins asked of it.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/TStdOut.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/CoreBuiltins.h"
#include "engine/builtins/LanguageBuiltins.h"
#include "lines/TelephonyBuiltins.h"
#include "media/MediaBuiltins.h"
#include "media/VocFile.h"
#include "support/TempDir.h"

namespace vz::test {

// A card line (digital trunk unless told otherwise) that records plays and
// answers keys, dialling and conferences as the test sets up.
class TestCall : public TagNvCall {
 public:
  explicit TestCall(uint8_t type = kLineDigital) { lineType = type; }

  struct PlayRecord {
    std::string file;
    bool breakOnKey = false;
    bool systemSound = false;
    std::vector<uint8_t> content;  // the file as it was when played
  };
  std::vector<PlayRecord> plays;
  std::vector<std::vector<uint8_t>> memoryPlays;
  std::string keysToGive;
  int32_t getKeysResult = 0;
  char endKeySeen = '?';
  int32_t dialResult = 0;
  int dialCalls = 0;
  int32_t createRoomResult = -1, joinRoomResult = -1;
  int closedRooms = 0;

  int32_t Play(const std::string& file, bool breakOnKey, bool systemSound) override {
    auto bytes = ReadWholeFile(file);
    plays.push_back({file, breakOnKey, systemSound, bytes ? *bytes : std::vector<uint8_t>{}});
    return 0;
  }
  int32_t PlayMemory(const uint8_t* data, int32_t offset, int32_t length, bool, bool) override {
    memoryPlays.emplace_back(data + offset, data + offset + length);
    return 0;
  }
  int32_t GetKeys(std::string* keys, int32_t, int32_t, char endKey) override {
    endKeySeen = endKey;
    *keys = keysToGive;
    return getKeysResult;
  }
  int32_t Dial(const std::string&) override {
    ++dialCalls;
    return dialResult;
  }
  int32_t OutCall(const std::string&) override {
    ++dialCalls;
    return dialResult;
  }
  int32_t CreateConfRoom(int32_t* kind, int32_t* room) override {
    *kind = 0;
    *room = 7;
    return createRoomResult;
  }
  int32_t JoinConfRoom(int32_t, int32_t, int32_t) override { return joinRoomResult; }
  int32_t CloseConfRoom(int32_t, int32_t) override {
    ++closedRooms;
    return 0;
  }
  // Named-room recording and playing: the results and handles the test sets.
  int32_t recordRoomResult = -1, recordRoomHandle = 0, recordMemberResult = -1, recordMemberHandle = 0;
  int32_t playRoomResult = -1, playRoomHandle = 0;
  int stoppedRoomRecords = 0, stoppedMemberRecords = 0, stoppedRoomPlays = 0;
  int32_t RecConfRoom(int32_t, int32_t, const std::string&, int32_t* handle) override {
    *handle = recordRoomHandle;
    return recordRoomResult;
  }
  int32_t StopRecConfRoom(int32_t, int32_t, int32_t) override { return ++stoppedRoomRecords; }
  int32_t RecConfMember(int32_t, const std::string&, int32_t* handle) override {
    *handle = recordMemberHandle;
    return recordMemberResult;
  }
  int32_t StopRecConfMember(int32_t) override { return ++stoppedMemberRecords; }
  int32_t PlayConfRoom(int32_t, int32_t, const std::string&, int32_t* handle) override {
    *handle = playRoomHandle;
    return playRoomResult;
  }
  int32_t IsConfPlayEnd(int32_t, int32_t, int32_t) override { return 1; }
  int32_t StopPlayConfRoom(int32_t, int32_t, int32_t) override { return ++stoppedRoomPlays; }
  // ImRead(handle, var text, ...): puts a message text into its second argument.
  int32_t ImRead(TagVarList& args) override {
    if (args.size() > 1) args[1]->SetText("message");
    return 3;
  }
  int32_t ImMsgGetField(TagVarList& args) override {
    args.back()->SetText("field of " + args[1]->ToText());
    return 0;
  }
};

inline void RegisterLineBuiltins() {
  RegisterLanguageBuiltins();
  RegisterCoreBuiltins();
  RegisterTelephonyBuiltins();
  RegisterVoiceBuiltins();
  RegisterNumberBuiltins();
}

// One compiled main script in a scratch directory.
class LineScript {
 public:
  LineScript() { RegisterLineBuiltins(); }

  // Compiles the source for line `lineNo` of `call` and runs it once;
  // false when it did not compile.
  bool Run(const std::string& source, TagNvCall& call, int lineNo = 0) {
    std::string path = dir / "test.nvs";
    std::ofstream(path) << source;
    // Other lines' threads read this call's channel (links, conferences):
    // write it only when the caller did not set it before starting them.
    if (call.channel != lineNo) call.channel = lineNo;
    script = std::make_unique<TagTelBasic>(path, lineNo, &call, nullptr);
    if (script->resultCode != 0) {
      ADD_FAILURE() << "does not compile:\n" << source << ReadFile("errmsg" + std::to_string(lineNo) + ".txt");
      return false;
    }
    script->settings.runOnce = true;
    script->PrintOut().Open(dir / "print.txt");
    script->Run();
    return true;
  }
  TagVar& Var(const std::string& name) {
    TagVar* v = script->FindVar(name);
    static TagVar missing;
    return v ? *v : missing;
  }
  int32_t Int(const std::string& name) { return Var(name).ToInt(); }
  std::string Text(const std::string& name) { return Var(name).ToText(); }
  // A script line setting the sound directory 0 to the scratch directory.
  std::string SoundDir() const { return "SetSndDir(\"" + dir.Path() + "\", \"\", \"\");\n"; }

  TempDir dir;
  std::unique_ptr<TagTelBasic> script;
};

}  // namespace vz::test
