// The soft card's fax resource channels (kinds 5 and 9): each is a fax
// terminal that a line lends for one fax. Connected with a line channel,
// the terminal's sound is that line's sound: on each 20 ms frame of the
// media clock it hears what the line's far end sends and speaks in place
// of the line's own playing.
//
// Threads: line run threads connect, start, poll and stop; the media clock
// thread moves the frames while it holds the line channel's lock. One lock
// guards every fax channel; it is always taken after a channel's lock,
// never before.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lines/softcard/FaxTerminal.h"

namespace vz::softcard {

class FaxResources {
 public:
  // The channel kinds of the card, at start before the media clock runs.
  void Configure(const std::vector<int>& kinds);
  bool IsFax(int ch) const;

  // Links a fax channel with a line channel; -1 when either is not what it
  // should be or one of them is linked elsewhere.
  int Connect(int faxCh, int lineCh);
  int Disconnect(int faxCh, int lineCh);
  // The line channel a fax channel is linked with, -1 when none.
  int LinkedLine(int faxCh);

  // Starts a fax on a linked channel; 1 when it started, 0 or below (with
  // the reason in `why`) when it did not.
  int Send(int faxCh, const std::string& file, bool callingParty, std::string* why);
  int Receive(int faxCh, const std::string& file, bool callingParty, std::string* why);
  // 1 idle, 2 started, 3 pages moving, 4 ended (FaxTerminal::State); -1 no fax channel.
  int State(int faxCh);
  // 0 while no fax has ended, 1 when it ended with every page through, 2
  // when it failed. A receiver hangs up as soon as it has the closing
  // command, while the sender is still finishing it: with the line gone
  // (lineInCall false), a sent fax whose every page was confirmed has ended
  // well.
  int CheckEnd(int faxCh, bool lineInCall);
  int Stop(int faxCh);
  int SetLocalId(int faxCh, const std::string& id);
  // The card channel state of a fax channel: idle (0) when neither linked
  // nor running, else talking (3).
  int ChannelState(int faxCh);

  // Media clock, under the line channel's lock: replaces the frame the line
  // sends with its fax's sound (false when no fax speaks for the line), and
  // gives the fax what the line hears.
  bool LineSends(int lineCh, uint8_t* frame);
  void LineHears(int lineCh, const uint8_t* frame);
  // Under the line channel's lock: the state of the fax linked with a line
  // channel (as State), -1 when none; a waiting line wakes when it changes.
  int LineFaxState(int lineCh);

 private:
  struct Port {
    int line = -1;
    std::string localId;
    FaxTerminal terminal;
  };
  Port* At(int faxCh);
  Port* OfLine(int lineCh);
  int Start(int faxCh, bool send, const std::string& file, bool callingParty, std::string* why);

  std::mutex lock_;
  bool any_ = false;  // a card without fax channels skips the per-frame work
  std::vector<std::unique_ptr<Port>> ports_;  // by channel, null for other kinds; fixed after Configure
};

}  // namespace vz::softcard
