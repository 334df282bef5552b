#include "media/TagWaveRecord.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "engine/Host.h"
#include "media/VocFile.h"

namespace vz {

namespace {

// 4096 bytes: a quarter second of 16-bit audio per read, which bounds how
// long a stop waits for the thread.
constexpr size_t kBuffer = 4096;
constexpr int kStopWaitMs = 5000;
// A 20-byte fmt chunk: the header is 48 bytes, the data size sits at 44.
constexpr int kFmtSize = 20;
constexpr long kDataSizeAt = 44;

}  // namespace

int TagWaveRecord::Create(const std::string& path) {
  Close();
  file_.reset(std::fopen(LocalPath(path).c_str(), "w+b"));
  if (!file_) {
    Shell().ShowMessage("出错了Record()", Format("无法创建'%s'", path.c_str()));
    return -1;
  }
  std::vector<uint8_t> header = WaveHeader(kFmtSize, kWavePcm, 0);
  PutLe32(header.data() + 4, 0);
  std::fwrite(header.data(), 1, header.size(), file_.get());
  bytes_ = 0;
  writeFailed_ = false;
  deviceFailed_ = false;
  return 0;
}

int TagWaveRecord::Start() {
  Stop();
  if (!file_) {
    WriteLog("wavFp==NULL");
    return -1;
  }
  device_ = makeDevice_();
  int error = device_->Open(SoundDirection::Record, SoundFormat::S16LE);
  if (error != 0) {
    WriteLog(Format("waveInOpen Err. devId=%d, mmRes=%d", -1, error));
    device_.reset();
    return -3;
  }
  stopping_ = false;
  done_ = false;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    WriteLog("CreateThread() Err.");
    done_ = true;
    device_.reset();
    return -2;
  }
  WriteLog("Rec Start...");
  return 0;
}

void TagWaveRecord::Run() {
  std::vector<uint8_t> buffer(kBuffer);
  while (!stopping_) {
    if (!device_->Read(buffer.data(), buffer.size())) {
      // The sound server went away: what was recorded so far is kept.
      if (!stopping_) deviceFailed_ = true;
      break;
    }
    size_t written = std::fwrite(buffer.data(), 1, buffer.size(), file_.get());
    bytes_ += static_cast<int>(written);
    if (written != buffer.size()) {
      writeFailed_ = true;
      break;
    }
  }
  device_->Close();
  done_ = true;
  doneEvent_.Signal();
  if (TagWakeEvent* event = onFinish_.load()) event->Signal();
}

void TagWaveRecord::Stop() {
  stopping_ = true;
  doneEvent_.WaitUntil(kStopWaitMs, [this] { return done_.load(); });
  if (thread_.joinable()) thread_.join();
  device_.reset();
}

int TagWaveRecord::Close() {
  Stop();
  if (!file_) return 0;
  std::FILE* f = file_.get();
  bool failed = writeFailed_ || std::fflush(f) != 0;
  // fwrite counts what it buffered: after a failed write the file holds
  // less than that, and a header claiming more would not play.
  uint32_t data = static_cast<uint32_t>(bytes_);
  struct stat st {};
  if (failed && ::fstat(::fileno(f), &st) == 0) {
    int64_t held = std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - kDataSizeAt - 4);
    data = static_cast<uint32_t>(std::min<int64_t>(held, data) & ~int64_t{1});  // whole 16-bit samples
  }
  // The header's sizes: data = bytes recorded, RIFF = the 40 header bytes after it plus the data.
  uint8_t field[4];
  PutLe32(field, data);
  std::fseek(f, kDataSizeAt, SEEK_SET);
  std::fwrite(field, 1, 4, f);
  PutLe32(field, data + 40);
  std::fseek(f, 4, SEEK_SET);
  std::fwrite(field, 1, 4, f);
  failed = std::fclose(file_.release()) != 0 || failed;
  if (failed) WriteLog(Format("Record: the sound could not be written in full, %u bytes kept", data));
  if (deviceFailed_) WriteLog(Format("Record: the sound device stopped, %u bytes kept", data));
  return failed || deviceFailed_ ? -1 : 0;
}

}  // namespace vz
