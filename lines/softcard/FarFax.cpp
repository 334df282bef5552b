/*
 * Runs one planned fax on a FaxTerminal and turns its progress into event texts. Plan resets the
 * state, Begin starts the terminal, Speak and Hear pass it frames, and Poll or LineReleased
 * reports the end through ReportEnd. The over_ flag keeps that end from being reported twice.
 */
#include "lines/softcard/FarFax.h"

namespace vz::softcard {

void FarFax::Plan(const FarFaxPlan& plan) {
  Stop();
  plan_ = plan;
  started_ = over_ = succeeded_ = false;
  pagesReported_ = 0;
}

bool FarFax::Begin(bool callingParty, std::vector<std::string>* events) {
  started_ = true;
  std::string why = plan_.send.empty() ? terminal_.StartReceive(plan_.receive, callingParty, plan_.localId)
                                       : terminal_.StartSend(plan_.send, callingParty, plan_.localId);
  if (!why.empty()) {
    // A fax that could not start counts as over, so Poll returns true from then on and adds
    // nothing.
    over_ = true;
    events->push_back("fax failed: " + why);
    return false;
  }
  events->push_back(plan_.send.empty() ? "fax receiving" : "fax sending");
  return true;
}

bool FarFax::Speak(uint8_t* frame) {
  if (terminal_.Current() == FaxTerminal::kIdle) return false;
  terminal_.Speak(frame);
  return true;
}

void FarFax::Hear(const uint8_t* frame) { terminal_.Hear(frame); }

bool FarFax::Poll(std::vector<std::string>* events) {
  if (!started_ || over_) return over_;
  const char* verb = terminal_.Sending() ? "sent" : "received";
  // Catches up when several pages were counted between two polls: with 1 reported and 3 counted,
  // it adds pages 2 and 3.
  for (; pagesReported_ < terminal_.Pages(); ++pagesReported_) {
    events->push_back("fax page " + std::to_string(pagesReported_ + 1) + " " + verb);
  }
  if (terminal_.Current() != FaxTerminal::kEnded) return false;
  ReportEnd(terminal_.Succeeded(), events);
  return true;
}

void FarFax::LineReleased(std::vector<std::string>* events) {
  if (started_ && !over_ && terminal_.Delivered()) ReportEnd(true, events);
}

void FarFax::ReportEnd(bool succeeded, std::vector<std::string>* events) {
  const char* verb = terminal_.Sending() ? "sent" : "received";
  over_ = true;
  succeeded_ = succeeded;
  // Read before the Stop below, which frees the engine that holds the identifier.
  std::string remote = terminal_.RemoteId();
  if (succeeded_) {
    events->push_back("fax " + std::string(verb) + " " + std::to_string(terminal_.Pages()) + " pages" +
                      (remote.empty() ? "" : ", remote id '" + remote + "'"));
  } else {
    events->push_back("fax failed: " + terminal_.Outcome());
  }
  terminal_.Stop();  // closes the received file before anyone hears of the end
}

void FarFax::Stop() { terminal_.Stop(); }

}  // namespace vz::softcard
