// Faults from outside the platform while it runs: the disk fills up, the
// working directory loses its write permission, a voice file vanishes while
// it plays, the sound server stops. In each, the lines affected get negative
// results and say so, the other lines run on, and what was written before
// stays whole.
//
// The lines print to the platform's standard output (SetPrintTo("")), which
// lives outside the folder under test, as "LINE : text".
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "media/VocFile.h"
#include "support/PlatformProcess.h"
#include "support/TempDir.h"

namespace vz {
namespace {

using test::Eventually;
using test::Platform;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Line 1 of every installation: counts, to show that the other lines run on.
const char kCountScript[] = "SetPrintTo(\"\");\nn = n + 1;\nPrint(\"count \" + n);\nSleep(0.05);\n";

// The highest number N printed by `line` as "LINE : word N"; -1 when none.
long LastNumber(const std::string& out, int line, const std::string& word) {
  std::regex re(std::to_string(line) + " : " + word + " (-?[0-9]+)");
  long last = -1;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it) {
    last = std::stol((*it)[1]);
  }
  return last;
}

// Results printed by line 0 as "0 : WORD N R": R for each N.
std::vector<int> Results(const std::string& out, const std::string& word) {
  std::regex re("0 : " + word + " [0-9]+ (-?[0-9]+)");
  std::vector<int> all;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it) {
    all.push_back(std::stoi((*it)[1]));
  }
  return all;
}

bool Has(const std::vector<int>& v, bool (*test)(int)) { return std::any_of(v.begin(), v.end(), test); }

// A platform with two virtual lines in `work`; its output in `base`.
class FaultsTest : public ::testing::Test {
 protected:
  // runAs: {uid, gid} to start the platform as another user (through setpriv).
  void Start(const std::string& work, const std::string& line0, std::vector<std::string> env = {},
             const std::string& sound = "null", const std::vector<std::string>& runAs = {}) {
    WriteFile(work + "/VuZirRun.cfg", "VIR_LINES_NUM = 2\nSOUND_DEVICE = " + sound +
                                          "\nDISP_DELAY = 100\nLOAD_DELAY = 5\n0 = line0.nvs\n1 = count.nvs\n" + settings);
    WriteFile(work + "/line0.nvs", line0);
    WriteFile(work + "/count.nvs", kCountScript);
    std::vector<std::string> args = {"--headless", "--workdir", work};
    const char* program = VUZIR_BIN;
    if (!runAs.empty()) {
      args.insert(args.begin(), {"--reuid=" + runAs[0], "--regid=" + runAs[1], "--clear-groups", VUZIR_BIN});
      program = "/usr/bin/setpriv";
    }
    vuzir = std::make_unique<Platform>(base.Path(), base / "rt", args, std::move(env), program);
    ASSERT_TRUE(vuzir->spawned());
  }
  std::string Out() const { return vuzir->Out(); }
  // Line 1 counts on: twenty passes more than now.
  void ExpectTheOtherLineRunsOn() {
    long now = LastNumber(Out(), 1, "count");
    EXPECT_TRUE(Eventually([&] { return LastNumber(Out(), 1, "count") >= now + 20; }, 60)) << Out();
  }
  void Stop() {
    ASSERT_TRUE(vuzir->running()) << vuzir->Err();
    vuzir->Signal(SIGTERM);
    EXPECT_EQ(vuzir->Wait(60), 0) << vuzir->Err();
  }

  TempDir base;
  std::string settings;  // more lines for VuZirRun.cfg
  std::unique_ptr<Platform> vuzir;
};

// The run log of a folder: at log level 1 and above its name holds the start time.
std::string RunLogOf(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("msg_log", 0) == 0) return e.path().string();
  }
  return dir + "/msg_log.txt";
}

// Records one second per pass and prints "0 : rec N R".
const char kRecordScript[] =
    "SetPrintTo(\"\");\n"
    "WaitRing(1);\n"
    "n = n + 1;\n"
    "r = Record(\"rec\" + n + \".wav\", 1);\n"
    "Print(\"rec \" + n + \" \" + r);\n"
    "Hangup();\n";

// Every recording is a wave file whose header gives exactly the sound it
// holds: the recorder writes a 48-byte header with the data size at 44.
void ExpectWholeRecordings(const std::string& dir, int atLeastFull) {
  int full = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind("rec", 0) != 0) continue;
    std::string bytes = ReadFile(e.path().string());
    if (bytes.empty()) continue;  // created, then nothing could be written
    ASSERT_GE(bytes.size(), 48u) << name;
    auto le32 = [&](size_t at) {
      return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                   static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                   static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
    };
    uint32_t data = le32(44);
    EXPECT_LE(data, bytes.size() - 48) << name << ": the header claims sound the file does not hold";
    EXPECT_GE(data + 1, bytes.size() - 48) << name << ": sound the header does not count";
    EXPECT_EQ(le32(4), data + 40) << name;
    std::vector<uint8_t> file(bytes.begin(), bytes.end());
    // A header alone (nothing could be written after it) holds no sound chunk to find.
    if (data > 0) {
      EXPECT_TRUE(LocateWaveData(file).has_value()) << name << " is not a readable wave file";
    }
    if (data >= 8192) ++full;  // half a second of 16-bit sound or more
  }
  EXPECT_GE(full, atLeastFull);
}

class MountedFolder {
 public:
  // Mounts a tmpfs of `size` on `dir`; ok() false when not permitted.
  MountedFolder(const std::string& dir, const std::string& size) : dir_(dir) {
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    error_ = mounted_ ? 0 : errno;
  }
  ~MountedFolder() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool ok() const { return mounted_; }
  std::string why() const { return std::strerror(error_); }

 private:
  std::string dir_;
  bool mounted_ = false;
  int error_ = 0;
};

// Fills the file system of `dir` to the last byte; the filler's path.
std::string FillUp(const std::string& dir) {
  std::string path = dir + "/filler";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<char> block(4096, 0);
  while (f && std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  while (f && std::fwrite(block.data(), 1, 1, f) == 1) {
  }
  if (f) std::fclose(f);
  return path;
}

TEST_F(FaultsTest, TheDiskFillsUpWhileLogsAndRecordingsAreWritten) {
  std::string work = base / "disk";
  std::filesystem::create_directory(work);
  MountedFolder disk(work, "4m");
  if (!disk.ok()) GTEST_SKIP() << "SKIPPED: mounting a small tmpfs needs root or CAP_SYS_ADMIN: " << disk.why();
  // Traces too: the run log grows with every call, so it soon needs room
  // that the full disk does not have.
  settings = "IS_WRITE_LOG = 1\n";
  ASSERT_NO_FATAL_FAILURE(Start(work, kRecordScript));
  ASSERT_TRUE(Eventually([&] { return Results(Out(), "rec").size() >= 2; }, 60)) << Out() << vuzir->Err();
  const std::string runLog = RunLogOf(work);
  std::string logBefore = ReadFile(runLog);
  ASSERT_NE(logBefore.find("System Start..."), std::string::npos);

  std::string filler = FillUp(work);
  ASSERT_TRUE(Eventually([&] { return Has(Results(Out(), "rec"), [](int r) { return r < 0; }); }, 60)) << Out();
  EXPECT_TRUE(Eventually([&] { return vuzir->Err().find("cannot write the run log") != std::string::npos; }, 60))
      << vuzir->Err();
  ExpectTheOtherLineRunsOn();

  // Room again: the recordings succeed again and the run log takes entries.
  std::filesystem::remove(filler);
  size_t failedUpTo = Results(Out(), "rec").size();
  ASSERT_TRUE(Eventually([&] {
    auto r = Results(Out(), "rec");
    return r.size() > failedUpTo + 1 && r.back() == 0;
  }, 60)) << Out();
  EXPECT_TRUE(Eventually([&] { return vuzir->Err().find("is written again") != std::string::npos; }, 60))
      << vuzir->Err();
  Stop();
  std::string logAfter = ReadFile(runLog);
  EXPECT_EQ(logAfter.compare(0, logBefore.size(), logBefore), 0) << "what the log held before is unchanged";
  EXPECT_NE(logAfter.find("System Closed."), std::string::npos);
  ExpectWholeRecordings(work, 2);
}

// Gives `folder` and what it holds to the user "nobody"; {uid, gid}, or
// empty when there is no such user or the files cannot change owner.
std::vector<std::string> AsUnprivileged(const std::string& folder) {
  passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return {};
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (::chown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return {};
  }
  if (::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return {};
  return {std::to_string(nobody->pw_uid), std::to_string(nobody->pw_gid)};
}

TEST_F(FaultsTest, TheWorkingDirectoryBecomesReadOnly) {
  std::string work = base / "work";
  std::filesystem::create_directory(work);
  std::filesystem::create_directory(base / "rt");
  std::vector<std::string> user;
  if (::geteuid() == 0) {
    // Root ignores the permission taken away below: the platform runs as an
    // unprivileged user, which owns its folders.
    for (const char* f : {"VuZirRun.cfg", "line0.nvs", "count.nvs"}) WriteFile(work + "/" + f, "");
    user = AsUnprivileged(work);
    if (user.empty() || ::access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "SKIPPED: running as root, and no unprivileged user or setpriv to start the platform with";
    }
    ::chmod(base.Path().c_str(), 0755);
    ASSERT_EQ(::chown((base / "rt").c_str(), std::stoul(user[0]), std::stoul(user[1])), 0);
  }
  ASSERT_NO_FATAL_FAILURE(Start(work, kRecordScript, {}, "null", user));
  ASSERT_TRUE(Eventually([&] { return Results(Out(), "rec").size() >= 2; }, 60)) << Out() << vuzir->Err();
  ASSERT_EQ(::chmod(work.c_str(), 0555), 0);
  ASSERT_TRUE(Eventually([&] { return Has(Results(Out(), "rec"), [](int r) { return r < 0; }); }, 60)) << Out();
  EXPECT_NE(vuzir->Err().find("无法创建'rec"), std::string::npos) << "the failed recording is reported: " << vuzir->Err();
  ExpectTheOtherLineRunsOn();
  ::chmod(work.c_str(), 0755);
  Stop();
  ExpectWholeRecordings(work, 2);
  EXPECT_NE(ReadFile(work + "/msg_log.txt").find("System Closed."), std::string::npos);
}

// A wave file of `ms` milliseconds of a quiet A-law tone.
std::string Prompt(int ms) {
  std::vector<uint8_t> out = WaveHeader(16, kWaveALaw, static_cast<uint32_t>(ms * 8));
  for (int i = 0; i < ms * 8; ++i) out.push_back(static_cast<uint8_t>(i % 2 ? 0xd5 : 0x55));
  return std::string(out.begin(), out.end());
}

TEST_F(FaultsTest, AVoiceFileVanishesOrShrinksWhileItPlays) {
  std::string work = base / "work";
  std::filesystem::create_directory(work);
  const std::string prompt = Prompt(300);
  WriteFile(work + "/v.wav", prompt);
  ASSERT_NO_FATAL_FAILURE(Start(work,
                                "SetPrintTo(\"\");\n"
                                "n = n + 1;\n"
                                "r = Play(\"v.wav\");\n"
                                "Print(\"play \" + n + \" \" + r);\n"));
  ASSERT_TRUE(Eventually([&] { return !Results(Out(), "play").empty(); }, 60)) << Out() << vuzir->Err();
  // Deleted, cut inside the header, cut inside the sound, a header that
  // claims more sound than the file holds; each while plays go on.
  std::string claimsMore = prompt;
  claimsMore.replace(40, 4, "\xf0\xff\xff\xff");  // the data size: about 4 GB
  const std::vector<std::string> versions = {"", prompt.substr(0, 10), prompt.substr(0, 50), prompt.substr(0, 1000),
                                             claimsMore};
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < versions.size(); ++i) {
      std::filesystem::remove(work + "/v.wav");
      if (i > 0) WriteFile(work + "/v.wav", versions[i]);
      size_t seen = Results(Out(), "play").size();
      ASSERT_TRUE(Eventually([&] { return Results(Out(), "play").size() >= seen + 2; }, 60)) << Out();
    }
  }
  std::vector<int> results = Results(Out(), "play");
  EXPECT_TRUE(Has(results, [](int r) { return r == 0; })) << Out();
  EXPECT_TRUE(Has(results, [](int r) { return r < 0; })) << "a missing file fails the play: " << Out();
  ExpectTheOtherLineRunsOn();
  Stop();
}

// A PulseAudio server of the test's own with a null sink, on a socket in `dir`.
class PulseServer {
 public:
  explicit PulseServer(const std::string& dir) : dir_(dir) {
    std::string socket = "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1";
    std::vector<std::string> env = {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "PULSE_RUNTIME_PATH=" + dir + "/pulse"};
    server_ = std::make_unique<Platform>(dir, dir, std::vector<std::string>{"-n", "--daemonize=no", "--exit-idle-time=-1",
                                                                              "--disallow-exit", "--use-pid-file=no",
                                                                              "--load=module-null-sink", "--load=" + socket},
                                         env, "/usr/bin/pulseaudio");
    ready_ = server_->spawned() && Eventually([&] { return std::filesystem::exists(dir + "/native"); }, 30);
  }
  bool ready() const { return ready_; }
  std::string Address() const { return "unix:" + dir_ + "/native"; }
  void Kill() {
    server_->Signal(SIGKILL);
    server_->Wait(30);
  }

 private:
  std::string dir_;
  std::unique_ptr<Platform> server_;
  bool ready_ = false;
};

TEST_F(FaultsTest, TheSoundServerStopsWhileAVirtualLinePlays) {
  if (::access("/usr/bin/pulseaudio", X_OK) != 0) GTEST_SKIP() << "SKIPPED: pulseaudio is not installed";
  std::filesystem::create_directory(base / "pulse");
  PulseServer pulse(base / "pulse");
  if (!pulse.ready()) GTEST_SKIP() << "SKIPPED: a private PulseAudio server did not start";
  std::string work = base / "work";
  std::filesystem::create_directory(work);
  WriteFile(work + "/v.wav", Prompt(3000));
  ASSERT_NO_FATAL_FAILURE(Start(work,
                                "SetPrintTo(\"\");\n"
                                "n = n + 1;\n"
                                "r = Play(\"v.wav\");\n"
                                "Print(\"play \" + n + \" \" + r);\n",
                                {"PULSE_SERVER=" + pulse.Address()}, "pulse"));
  ASSERT_TRUE(Eventually([&] { return !Results(Out(), "play").empty(); }, 60)) << Out() << vuzir->Err();
  ASSERT_EQ(Results(Out(), "play").front(), 0) << Out();
  pulse.Kill();
  ASSERT_TRUE(Eventually([&] { return Has(Results(Out(), "play"), [](int r) { return r < 0; }); }, 60)) << Out();
  std::string log = ReadFile(work + "/msg_log.txt");
  // The plays after the stop cannot open the device (the one under way ends
  // with "the sound device stopped taking sound" when a write fails).
  EXPECT_NE(log.find("waveOutOpen Err."), std::string::npos) << log;
  ExpectTheOtherLineRunsOn();
  Stop();
}

}  // namespace
}  // namespace vz
