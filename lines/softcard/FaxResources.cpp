/*
 * Holds one fax terminal for each fax channel and links it with at most one line channel. Line
 * threads connect, start, poll and stop by fax channel number, while the media clock finds the
 * terminal by its line through OfLine. The usual order is Connect, Send or Receive, CheckEnd until
 * it is nonzero, then Stop and Disconnect; without the Stop the next start is refused as busy.
 */
#include "lines/softcard/FaxResources.h"

#include "lines/card/CardLibrary.h"

namespace vz::softcard {

void FaxResources::Configure(const std::vector<int>& kinds) {
  std::lock_guard g(lock_);
  ports_.clear();
  any_ = false;
  for (int kind : kinds) {
    bool fax = kind == 5 || kind == 9;
    ports_.push_back(fax ? std::make_unique<Port>() : nullptr);
    any_ = any_ || fax;
  }
}

bool FaxResources::IsFax(int ch) const {
  // Reads ports_ without the lock, which holds only because the vector does not change after
  // Configure.
  return ch >= 0 && ch < static_cast<int>(ports_.size()) && ports_[ch] != nullptr;
}

// Call with lock_ held, as the port's link and terminal change under it.
FaxResources::Port* FaxResources::At(int faxCh) { return IsFax(faxCh) ? ports_[faxCh].get() : nullptr; }

FaxResources::Port* FaxResources::OfLine(int lineCh) {
  for (auto& p : ports_) {
    // Unlinked ports hold -1, so a caller must not ask for line -1.
    if (p && p->line == lineCh) return p.get();
  }
  return nullptr;
}

int FaxResources::Connect(int faxCh, int lineCh) {
  std::lock_guard g(lock_);
  Port* port = At(faxCh);
  bool lineOk = lineCh >= 0 && lineCh < static_cast<int>(ports_.size()) && !IsFax(lineCh);
  // Connecting a pair that is already linked succeeds again; a fax channel linked with a different
  // line is refused.
  if (!port || !lineOk || (port->line >= 0 && port->line != lineCh)) return -1;
  Port* other = OfLine(lineCh);
  if (other && other != port) return -1;
  port->line = lineCh;
  return 0;
}

int FaxResources::Disconnect(int faxCh, int lineCh) {
  std::lock_guard g(lock_);
  Port* port = At(faxCh);
  if (!port || port->line < 0 || port->line != lineCh) return -1;
  // Only the link goes. The terminal keeps its state but gets no more frames, and ChannelState
  // reports talking until Stop.
  port->line = -1;
  return 0;
}

int FaxResources::LinkedLine(int faxCh) {
  std::lock_guard g(lock_);
  Port* port = At(faxCh);
  return port ? port->line : -1;
}

int FaxResources::Start(int faxCh, bool send, const std::string& file, bool callingParty, std::string* why) {
  std::lock_guard g(lock_);
  Port* port = At(faxCh);
  if (!port) {
    *why = "channel " + std::to_string(faxCh) + " is not a fax resource";
    return -1;
  }
  if (port->line < 0) {
    *why = "fax channel " + std::to_string(faxCh) + " is not connected with a line";
    return -1;
  }
  // An ended fax is not idle either, so its result stays readable until Stop.
  if (port->terminal.Current() != FaxTerminal::kIdle) {
    *why = "fax channel " + std::to_string(faxCh) + " is busy";
    return -1;
  }
  *why = send ? port->terminal.StartSend(file, callingParty, port->localId)
              : port->terminal.StartReceive(file, callingParty, port->localId);
  return why->empty() ? 1 : 0;
}

int FaxResources::Send(int faxCh, const std::string& file, bool callingParty, std::string* why) {
  return Start(faxCh, true, file, callingParty, why);
}

int FaxResources::Receive(int faxCh, const std::string& file, bool callingParty, std::string* why) {
  return Start(faxCh, false, file, callingParty, why);
}

int FaxResources::State(int faxCh) {
  std::lock_guard g(lock_);
  Port* port = At(faxCh);
  return port ? port->terminal.Current() : -1;
}

int FaxResources::CheckEnd(int faxCh, bool lineInCall) {
  std::lock_guard g(lock_);
  Port* port = At(faxCh);
  if (!port) return -1;
  // Delivered counts only once the line is gone; during the call the result stays 0 until the
  // terminal itself has ended.
  if (port->terminal.Current() != FaxTerminal::kEnded) return !lineInCall && port->terminal.Delivered() ? 1 : 0;
  return port->terminal.Succeeded() ? 1 : 2;
}

int FaxResources::Stop(int faxCh) {
  std::lock_guard g(lock_);
  Port* port = At(faxCh);
  if (!port) return -1;
  port->terminal.Stop();
  return 0;
}

int FaxResources::SetLocalId(int faxCh, const std::string& id) {
  std::lock_guard g(lock_);
  Port* port = At(faxCh);
  if (!port) return -1;
  // Start hands the identifier to the terminal, so a change here applies from the next fax on.
  port->localId = id.substr(0, 20);
  return 0;
}

int FaxResources::ChannelState(int faxCh) {
  std::lock_guard g(lock_);
  Port* port = At(faxCh);
  if (!port) return -1;
  return port->line < 0 && port->terminal.Current() == FaxTerminal::kIdle ? kChIdle : kChTalking;
}

bool FaxResources::LineSends(int lineCh, uint8_t* frame) {
  // Read without the lock: any_ is set only in Configure, before the media clock runs.
  if (!any_) return false;
  std::lock_guard g(lock_);
  Port* port = OfLine(lineCh);
  // An ended fax still takes over the frame, and Speak then fills it with silence until Stop.
  if (!port || port->terminal.Current() == FaxTerminal::kIdle) return false;
  port->terminal.Speak(frame);
  return true;
}

void FaxResources::LineHears(int lineCh, const uint8_t* frame) {
  if (!any_) return;
  std::lock_guard g(lock_);
  Port* port = OfLine(lineCh);
  if (port) port->terminal.Hear(frame);
}

int FaxResources::LineFaxState(int lineCh) {
  if (!any_) return -1;
  std::lock_guard g(lock_);
  Port* port = OfLine(lineCh);
  return port ? port->terminal.Current() : -1;
}

}  // namespace vz::softcard
