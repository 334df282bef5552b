// One T.30 fax terminal on 20 ms frames of 8000 Hz A-law: spandsp's fax
// engine sending a TIFF file or receiving one, as a fax machine on a
// telephone line would. The soft card's fax resource channels and the far
// end's fax machine are both made of it, so a fax crosses the same audio
// path as a real one.
//
// Each object has one owner, which serialises every call (the soft card
// under its fax lock, the far end under its channel's lock).
#pragma once
#include <cstdint>
#include <string>

struct fax_state_s;
struct t30_state_s;

namespace vz::softcard {

class FaxTerminal {
 public:
  // What the terminal is doing (the card reports it as the fax state).
  enum State : int { kIdle = 1, kStarted = 2, kTransferring = 3, kEnded = 4 };

  FaxTerminal() = default;
  ~FaxTerminal();
  FaxTerminal(const FaxTerminal&) = delete;
  FaxTerminal& operator=(const FaxTerminal&) = delete;

  // Starts a fax call: sends `file` (a fax image, inspected first; a raw
  // fax file goes out through a temporary TIFF copy) or
  // receives into it (its folder must be writable). The calling party is
  // the side that placed the telephone call. Empty on success, else why
  // the fax cannot start; the terminal is then idle.
  std::string StartSend(const std::string& file, bool callingParty, const std::string& localId);
  std::string StartReceive(const std::string& file, bool callingParty, const std::string& localId);
  // Ends the fax call at once, closing its file; the terminal is idle.
  void Stop();

  // One frame heard from the line, and one frame to send to it.
  void Hear(const uint8_t* alaw);
  void Speak(uint8_t* alaw);

  State Current() const { return state_; }
  // After kEnded: whether every page went through, and the engine's account.
  bool Succeeded() const { return completion_ == 0; }
  std::string Outcome() const;
  // Pages sent or received so far (this call).
  int Pages() const { return pages_; }
  // A sending terminal whose every page the receiver has confirmed: only
  // the closing disconnect command is left to send.
  bool Delivered() const { return sending_ && pagesInFile_ > 0 && pages_ >= pagesInFile_; }
  bool Sending() const { return sending_; }
  // The identifier the other terminal gave ("" before it gave one).
  std::string RemoteId() const;

 private:
  std::string Begin(bool send, const std::string& file, bool callingParty, const std::string& localId);
  void CountPages(t30_state_s* t30);
  static int OnPhaseB(t30_state_s* t30, void* self, int result);
  static int OnPhaseD(t30_state_s* t30, void* self, int result);
  static void OnPhaseE(t30_state_s* t30, void* self, int completion);

  fax_state_s* fax_ = nullptr;
  std::string tempFile_;  // the TIFF copy of a raw file being sent, removed when the fax ends
  State state_ = kIdle;
  int completion_ = -1;
  int pages_ = 0, pagesInFile_ = 0;
  bool sending_ = false;
};

}  // namespace vz::softcard
