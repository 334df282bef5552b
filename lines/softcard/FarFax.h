// The far end's fax machine: on a far-end call that asks for a fax, it
// sends or receives a TIFF file once the call is answered, reports each
// page as a call event and has the far end hang up when the fax is over.
//
// Belongs to one channel's far side; used under that channel's lock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lines/softcard/FarEnd.h"
#include "lines/softcard/FaxTerminal.h"

namespace vz::softcard {

class FarFax {
 public:
  // The fax of the next call (an empty plan: none).
  void Plan(const FarFaxPlan& plan);
  bool Planned() const { return !plan_.send.empty() || !plan_.receive.empty(); }
  // Starts the fax when the call is up; the far end is the calling party
  // when it placed the call. False (with the event in `events`) when it
  // cannot start.
  bool Begin(bool callingParty, std::vector<std::string>* events);
  bool Started() const { return started_; }
  // Speaks the fax's frame; false when no fax is running.
  bool Speak(uint8_t* frame);
  void Hear(const uint8_t* frame);
  // Adds the events since the last poll; true once the fax is over.
  bool Poll(std::vector<std::string>* events);
  // The line released the call. A receiver does so as soon as it has the
  // closing command, so a sent fax whose every page was confirmed counts
  // as sent (its event is added).
  void LineReleased(std::vector<std::string>* events);
  // True when no fax was asked for, or when it went through.
  bool RanAsAsked() const { return !Planned() || succeeded_; }
  void Stop();

 private:
  void ReportEnd(bool succeeded, std::vector<std::string>* events);

  FarFaxPlan plan_;
  FaxTerminal terminal_;
  bool started_ = false, over_ = false, succeeded_ = false;
  int pagesReported_ = 0;
};

}  // namespace vz::softcard
