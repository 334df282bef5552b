// The soft card's fax operations: a fax resource channel connected with a
// line channel sends or receives a fax over that line's sound.
#include "lines/softcard/SoftCard.h"

namespace vz::softcard {

// The two channels may come in either order. When neither is a fax channel, faxCh ends up as other
// and the next check refuses the pair.
int SoftCard::ConnectChannels(int ch, int other) {
  int faxCh = faxes_.IsFax(ch) ? ch : other, lineCh = faxCh == ch ? other : ch;
  if (!faxes_.IsFax(faxCh)) return Fail("only a fax channel connects with a line channel", -1);
  if (faxes_.Connect(faxCh, lineCh) != 0) {
    return Fail("fax channel " + std::to_string(faxCh) + " cannot connect with channel " + std::to_string(lineCh), -1);
  }
  return 0;
}

int SoftCard::DisconnectChannels(int ch, int other) {
  int faxCh = faxes_.IsFax(ch) ? ch : other, lineCh = faxCh == ch ? other : ch;
  if (faxes_.Disconnect(faxCh, lineCh) != 0) {
    return Fail("channels " + std::to_string(ch) + " and " + std::to_string(other) + " are not connected", -1);
  }
  return 0;
}

int SoftCard::StartFax(int faxCh, bool send, const std::string& file) {
  int line = faxes_.LinkedLine(faxCh);
  // LinkedLine gives a negative number for a fax channel without a line, and LinePlacedCall must
  // not be asked about that. Such a fax is started as not calling.
  bool calling = line >= 0 && LinePlacedCall(line);
  std::string why;
  int result = send ? faxes_.Send(faxCh, file, calling, &why) : faxes_.Receive(faxCh, file, calling, &why);
  // Only a result above 0 is success; 0 and below go through Fail with the reason that Send or
  // Receive left in why.
  return result > 0 ? result : Fail(why, result);
}

int SoftCard::FaxSend(int ch, const std::string& file) { return StartFax(ch, true, file); }
int SoftCard::FaxReceive(int ch, const std::string& file) { return StartFax(ch, false, file); }
int SoftCard::FaxState(int ch) { return faxes_.State(ch); }
int SoftCard::FaxCheckEnd(int ch) {
  int line = faxes_.LinkedLine(ch);
  // The second argument tells CheckEnd whether the line is still in use: linked and not idle.
  return faxes_.CheckEnd(ch, line >= 0 && ChannelState(line) != kChIdle);
}
int SoftCard::FaxStop(int ch) { return faxes_.Stop(ch); }
int SoftCard::FaxSetLocalId(int ch, const std::string& id) { return faxes_.SetLocalId(ch, id); }

}  // namespace vz::softcard
