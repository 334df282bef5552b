/*
 * Wraps one spandsp fax engine, fed and drained in 20 ms A-law frames. A start checks the file and
 * hands it to Begin, which sets up the engine; from then on Hear and Speak drive it, and its phase
 * callbacks move state_ from started to transferring to ended. The engine keeps a pointer to this
 * object, which must therefore stay at its address until Stop frees the engine.
 */
#include "lines/softcard/FaxTerminal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "lines/softcard/Dsp.h"
#include "lines/softcard/FaxImage.h"

extern "C" {
#include <spandsp.h>
}

namespace vz::softcard {

namespace {

// A folder where the received file can be created.
bool CanCreate(const std::string& file) {
  // A bare name such as a.tif has an empty parent path, which stands for the current folder.
  std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (folder.empty()) folder = ".";
  return !file.empty() && std::filesystem::is_directory(folder) && ::access(folder.c_str(), W_OK) == 0;
}

// A TIFF copy of a raw fax file in the temporary folder; its name goes to *copy.
std::string TiffCopy(const std::string& raw, std::string* copy) {
  std::string name = (std::filesystem::temp_directory_path() / "vuzir-fax-XXXXXX.tif").string();
  // The 4 is the length of the .tif suffix after the Xs. The call creates the file and so reserves
  // the name; the descriptor is not needed, because libtiff opens the file again by name.
  int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) return "no temporary file for its TIFF copy";
  ::close(fd);
  std::string why = RawFaxToTiff(raw, name);
  if (!why.empty()) {
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
    return why;
  }
  *copy = name;
  return {};
}

}  // namespace

FaxTerminal::~FaxTerminal() { Stop(); }

std::string FaxTerminal::StartSend(const std::string& file, bool callingParty, const std::string& localId) {
  // Also removes the temporary copy left by an earlier fax.
  Stop();
  std::string image = file, temp;
  if (IsRawFaxFile(file)) {
    std::string why = TiffCopy(file, &temp);
    if (!why.empty()) return file + ": " + why;
    image = temp;
  }
  std::vector<FaxPage> pages;
  std::string why = InspectFaxImage(image, &pages);
  // The reason names the file the caller gave, not the temporary copy.
  if (!why.empty()) why = file + ": " + why;
  if (why.empty()) why = Begin(true, image, callingParty, localId);
  if (!why.empty()) {
    std::error_code ignored;
    if (!temp.empty()) std::filesystem::remove(temp, ignored);
    return why;
  }
  // Set only after Begin, which calls Stop: set earlier, that Stop would delete the copy about to
  // be sent.
  tempFile_ = temp;
  return {};
}

std::string FaxTerminal::StartReceive(const std::string& file, bool callingParty, const std::string& localId) {
  // A refusal here leaves the terminal as it was, since the old fax is stopped only in Begin.
  if (!CanCreate(file)) return "cannot create " + file;
  return Begin(false, file, callingParty, localId);
}

std::string FaxTerminal::Begin(bool send, const std::string& file, bool callingParty, const std::string& localId) {
  Stop();
  fax_ = fax_init(nullptr, callingParty ? 1 : 0);
  if (!fax_) return "the fax engine did not start";
  t30_state_t* t30 = fax_get_t30_state(fax_);
  if (send) {
    // The two -1 values set no first or last page, so the whole file is sent.
    t30_set_tx_file(t30, file.c_str(), -1, -1);
  } else {
    t30_set_rx_file(t30, file.c_str(), -1);
  }
  // T.30 identifiers are at most 20 characters.
  t30_set_tx_ident(t30, localId.substr(0, 20).c_str());
  t30_set_supported_modems(t30, T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
  t30_set_phase_b_handler(t30, &FaxTerminal::OnPhaseB, this);
  t30_set_phase_d_handler(t30, &FaxTerminal::OnPhaseD, this);
  t30_set_phase_e_handler(t30, &FaxTerminal::OnPhaseE, this);
  // A line always carries sound: silence between the fax signals.
  fax_set_transmit_on_idle(fax_, 1);
  state_ = kStarted;
  // No result yet; the engine's completion codes start at 0.
  completion_ = -1;
  pages_ = pagesInFile_ = 0;
  sending_ = send;
  return {};
}

void FaxTerminal::Stop() {
  if (fax_) {
    // Releasing the engine closes the TIFF file it reads or writes.
    fax_free(fax_);
    fax_ = nullptr;
  }
  // Removed after the engine is freed, as the engine may still have the copy open. completion_ and
  // the page counts are kept, so Outcome can still tell the result after a Stop.
  if (!tempFile_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(tempFile_, ignored);
    tempFile_.clear();
  }
  state_ = kIdle;
}

void FaxTerminal::Hear(const uint8_t* alaw) {
  if (!fax_ || state_ == kEnded) return;
  int16_t linear[kFrameSamples];
  ToLinear(alaw, linear, kFrameSamples);
  fax_rx(fax_, linear, kFrameSamples);
}

void FaxTerminal::Speak(uint8_t* alaw) {
  // The zeros make the frame silence when no fax runs, and also fill the rest if the engine gives
  // fewer samples than asked.
  int16_t linear[kFrameSamples] = {};
  if (fax_ && state_ != kEnded) fax_tx(fax_, linear, kFrameSamples);
  ToALaw(linear, alaw, kFrameSamples);
}

std::string FaxTerminal::Outcome() const {
  // A fax stopped before its end has no completion code and reads as idle.
  if (completion_ < 0) return state_ == kIdle ? "idle" : "in progress";
  return t30_completion_code_to_str(completion_);
}

std::string FaxTerminal::RemoteId() const {
  // The identifier lives in the engine, so it must be read before Stop.
  if (!fax_) return {};
  const char* id = t30_get_rx_ident(fax_get_t30_state(fax_));
  return id ? id : "";
}

int FaxTerminal::OnPhaseB(t30_state_t*, void* self, int) {
  static_cast<FaxTerminal*>(self)->state_ = kTransferring;
  return T30_ERR_OK;
}

void FaxTerminal::CountPages(t30_state_t* t30) {
  t30_stats_t stats;
  t30_get_transfer_statistics(t30, &stats);
  // The engine counts sent and received pages apart; sending_ picks the one that applies to this
  // fax.
  pages_ = sending_ ? stats.pages_tx : stats.pages_rx;
  pagesInFile_ = stats.pages_in_file;
}

int FaxTerminal::OnPhaseD(t30_state_t* t30, void* self, int) {
  static_cast<FaxTerminal*>(self)->CountPages(t30);
  return T30_ERR_OK;
}

void FaxTerminal::OnPhaseE(t30_state_t* t30, void* self, int completion) {
  auto* terminal = static_cast<FaxTerminal*>(self);
  // Takes the final counts before the state becomes ended, after which Hear and Speak leave the
  // engine alone.
  terminal->CountPages(t30);
  terminal->completion_ = completion;
  terminal->state_ = kEnded;
}

}  // namespace vz::softcard
