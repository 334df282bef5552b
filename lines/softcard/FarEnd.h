// The far end of the soft card's channels: the caller or called party on
// the other side of each line. Tests drive it through this C++ API; the
// vuzir-farend tool drives the same calls through the control socket.
//
// A FarSession collects the events of one far-end call ("ringing",
// "answered", "keys sent 1234#", "released by line cause 16", ...) with the
// milliseconds since the session started. Events arrive on the card's
// media thread; any thread may wait for them.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vz::softcard {

// A fax the far end sends or receives once the call is up (at most one
// of the two files is set); the far end hangs up when the fax is over.
struct FarFaxPlan {
  std::string send;     // a TIFF fax file
  std::string receive;  // the TIFF file the received pages go to
  std::string localId;  // the far machine's identifier (at most 20 characters)
};

// A call the far end places to a line.
struct FarCallPlan {
  std::string from, to;
  std::string keys;          // sent as DTMF after answer
  int keysAfterMs = 1000;
  std::string play;          // a wave file played into the call after answer
  std::string record;        // what the line sends, as an A-law wave file
  int hangupAfterMs = -1;    // after answer; -1 waits for the line to hang up
  int flashAfterMs = -1;     // a station's caller flashes the hook this long after answer; -1 never
  std::string fsk;           // an FSK message (framed by the sender) sent after the keys
  int fskType = 1;
  int answerTimeoutMs = 60000;
  FarFaxPlan fax;
};

// How the far end treats the next outgoing call on a channel or a span.
enum class FarReply { kAnswer, kBusy, kNoAnswer, kReject };
struct FarAnswerPlan {
  FarReply reply = FarReply::kAnswer;
  int cause = 21;        // Q.850 cause of a rejection (21 call rejected)
  int afterMs = 0;       // ringing time before the answer (or the no-answer release)
  int first = -1, last = -1;  // the channels it serves; -1 any
  std::string play, record;
  int hangupAfterMs = -1;     // after answer; -1 waits for the line
  std::string keys;
  int keysAfterMs = 1000;
  bool dialTone = true;       // an analog trunk's exchange gives dial tone when seized
  FarFaxPlan fax;
};

struct FarEvent {
  long ms;
  std::string text;
};

class FarSession {
 public:
  FarSession();
  void Event(const std::string& text);
  // The call ended; ok when it ran as asked, else why not.
  void Finish(bool ok, const std::string& why);
  // Waits until finished; false on timeout.
  bool WaitFinished(int timeoutMs);
  // Waits for an event starting with the text; false on timeout.
  bool WaitEvent(const std::string& prefix, int timeoutMs);
  // Events from index `from` on, waiting for at least one, the end of the
  // call or the end of waiting (empty then).
  std::vector<FarEvent> EventsSince(size_t from);
  // Ends every wait for events, now and later: whoever reads them is stopping.
  void EndWaits();
  std::vector<FarEvent> Events();
  bool Finished();
  bool Ok();
  std::string Why();

 private:
  long Elapsed() const;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<FarEvent> events_;
  bool finished_ = false, ok_ = false, waitsEnded_ = false;
  std::string why_;
  long startMs_;
};

}  // namespace vz::softcard
