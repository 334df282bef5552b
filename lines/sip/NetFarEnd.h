// The meeting point of the soft card and a network far end (a SIP trunk):
// the card's channel stays an ordinary ISUP channel for the lines, and the
// far end turns its calls into network signalling and media.
//
// Lock order: the card calls NetFarEnd with the channel's lock held, so a
// NetFarEnd only queues work or takes its own innermost locks there; the
// far end calls CardSide with none of its own locks held.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lines/sip/SipMapping.h"

namespace vz::sip {

// What the far end asks of the card (from the far end's own thread).
class CardSide {
 public:
  virtual ~CardSide() = default;
  // Seizes the first idle channel among `channels` for an incoming call
  // and gives it the numbers as an IAM. Returns the channel, -1 when none is idle.
  virtual int NetSeize(const std::vector<int>& channels, const IncomingNumbers& numbers) = 0;
  // The called party of an outgoing call is alerted (ACM); early media flows.
  virtual void NetAlerting(int ch) = 0;
  virtual void NetAnswered(int ch) = 0;
  // The far end released the call (or refused it) with a Q.850 cause.
  virtual void NetReleased(int ch, int cause) = 0;
};

// What the card asks of the far end (channel lock held).
class NetFarEnd {
 public:
  virtual ~NetFarEnd() = default;
  virtual void LineAlerting(int ch) = 0;
  // The line plays to an incoming call it has not answered yet.
  virtual void LineEarlyMedia(int ch) = 0;
  virtual void LineAnswered(int ch) = 0;
  virtual void LineReleased(int ch, int cause) = 0;
  // An outgoing call from the line; `to` is the dialled number, or number@host.
  virtual void LineDials(int ch, const std::string& from, const std::string& to) = 0;
  // Sends digits out of band; false when the call takes none (send them in the audio).
  virtual bool LineKeys(int ch, const std::string& digits) = 0;
  virtual bool SendingKeys(int ch) = 0;
  // Every 20 ms on the media clock: `out` is the line's frame (A-law),
  // `in` receives the far end's; digits received out of band are appended to `keys`.
  virtual void Media(int ch, const uint8_t* out, uint8_t* in, std::string* keys) = 0;
};

}  // namespace vz::sip
