// The soft card's switching: conferences (talkers and listeners, each with
// a gain) and two-channel talks, mixed on the media clock.
//
// Every frame a channel hears the sum of the other talkers of its
// conference and its talk partner, each scaled by its gain and saturated
// at the 16-bit limits; a talker never hears itself, a listener is heard
// by nobody. What a talker puts in is what its far end says plus what the
// card plays on the channel, so a prompt played on a member reaches the
// whole conference. The mix uses the previous frame of every channel: one
// 20 ms frame of delay keeps the result independent of channel order.
//
// A member's recording keeps what that member puts into its conference,
// frame by frame (silence for frames it put nothing in), until it is
// stopped or the member leaves.
//
// Threads: line threads change the membership and start or stop member
// recordings under the mixer's lock; the media clock's thread alone calls
// BeginFrame, Mix and Capture (BeginFrame takes the lock to read the
// membership and write the recordings; Mix and Capture touch only buffers
// that thread owns, so they may run under a channel's lock).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lines/softcard/Dsp.h"
#include "lines/softcard/WaveIo.h"

namespace vz::softcard {

class ConferenceMixer {
 public:
  // Sizes the tables for the card's channels; call before the clock starts.
  void Resize(int channels);

  // ---- membership (line threads)
  // Returns the new conference's identifier (from 1 up).
  int Create();
  // Frees a conference; its members leave it. -1 for an unknown identifier.
  int Free(int conf);
  // mode 0 talk, 2 listen; gain in dB. -1 for an unknown conference, a bad
  // channel or mode; -2 when the channel is in a conference already.
  int Add(int conf, int ch, int mode, int gainDb);
  // -1 for an unknown conference or a bad channel; -2 when not a member.
  int Remove(int conf, int ch);
  // Both channels hear each other with the gain. -1 for a bad or equal
  // channel; -2 when either is already in a talk.
  int Talk(int ch, int other, int gainDb);
  // -1 for a bad channel; -2 when the two are not talking with each other.
  // other -1 ends whatever talk the channel is in (0 also when none).
  int StopTalk(int ch, int other);
  // Starts recording a conference member: a handle from 1 up; -1 when the
  // channel is in no conference; -2 when the file cannot be written.
  int RecordMember(int ch, const std::string& file);
  // Ends a member's recording; -1 when the handle records nothing (any more).
  int StopRecordMember(int handle);

  // ---- the media clock's thread
  // Mixes what every channel hears this frame from what they put in last frame.
  void BeginFrame();
  // out := in plus what the channel hears from its links (in may be out);
  // false (out untouched) when it hears nothing.
  bool Mix(int ch, const uint8_t* in, uint8_t* out) const;
  // What a channel puts into its links this frame: its far end's sound and
  // the card's own output on it.
  void Capture(int ch, const uint8_t* farSound, const uint8_t* cardSound);

 private:
  struct Member {
    bool listen = false;
    int32_t gain = 0;  // Q12 factor
  };
  struct Partner {
    int other = -1;
    int32_t gain = 0;  // Q12 factor
  };
  using Sum = std::array<int32_t, kFrameSamples>;
  using Said = std::array<int16_t, kFrameSamples>;

  struct Recording {
    int ch;
    std::unique_ptr<WaveWriter> file;
  };

  bool Valid(int ch) const { return ch >= 0 && ch < static_cast<int>(talk_.size()); }
  // Ends the recordings of a channel that left its conference (lock held).
  void StopRecordings(int ch);
  void WriteRecordings();
  void MixConference(const std::map<int, Member>& members);
  void MixTalk(int ch, const Partner& p);

  std::mutex lock_;  // guards the membership below
  int nextConf_ = 1;
  std::map<int, std::map<int, Member>> confs_;
  std::vector<int> confOf_;      // per channel, -1 for none
  std::vector<Partner> talk_;    // per channel
  int nextRecording_ = 1;
  std::map<int, Recording> recordings_;  // by handle

  // Owned by the media clock's thread.
  std::vector<Said> said_;       // last frame's input per channel
  std::vector<char> saidValid_;  // captured in the last frame
  std::vector<char> linked_;     // in a conference or a talk this frame
  std::vector<Sum> heard_;
  std::vector<char> hears_;
};

}  // namespace vz::softcard
