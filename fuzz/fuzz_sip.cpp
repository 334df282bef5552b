// libFuzzer target: the SIP side of a SIP trunk on arbitrary text. The
// input's first five lines are the Request-URI, From, P-Asserted-Identity,
// Diversion and History-Info of an INVITE, the rest is its SDP. Whatever
// they hold, the IAM made of the numbers must parse back to the same
// numbers, the audio found in the SDP must be usable, and our answer to it
// must read back as the format chosen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "lines/card/Isup.h"
#include "lines/sip/SdpReader.h"
#include "lines/sip/SipMapping.h"

namespace {

std::string_view NextLine(std::string_view* text) {
  size_t end = text->find('\n');
  std::string_view line = text->substr(0, end);
  *text = end == std::string_view::npos ? std::string_view() : text->substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vz::sip::InviteHeaders h;
  for (std::string* field : {&h.requestUri, &h.from, &h.assertedIdentity, &h.diversion, &h.historyInfo}) {
    *field = std::string(NextLine(&text));
  }
  vz::sip::IncomingNumbers n = vz::sip::NumbersFromInvite(h);
  vz::isup::IamRequest request;
  request.channel = static_cast<int>(size % 4096);
  request.called = n.called;
  request.calling = n.calling;
  request.firstCalled = n.originalCalled;
  request.redirectReason = n.redirectReason;
  std::string iam = vz::isup::BuildIam(request);
  vz::isup::Iam parsed;
  if (iam.size() > vz::isup::kMaxMessage || vz::isup::ParseIam(iam, &parsed) != 0) std::abort();
  if (parsed.called != n.called || parsed.calling != n.calling) std::abort();
  // Whatever the reader accepts stays inside its limits and the RTP ranges.
  if (std::optional<vz::sip::SdpSession> sdp = vz::sip::ReadSdpBody(text)) {
    if (sdp->media.size() > vz::sip::kMaxSdpMedia) std::abort();
    for (const vz::sip::SdpMedia& m : sdp->media) {
      if (m.port < 0 || m.port > 65535 || m.payloadTypes.size() > vz::sip::kMaxSdpFormats) std::abort();
      for (int type : m.payloadTypes) {
        if (type < 0 || type > 127) std::abort();
      }
      const vz::sip::SdpConnection* c = sdp->ConnectionOf(m);
      if (c && c->address.empty()) std::abort();
    }
  }
  vz::sip::AudioMedia media;
  if (vz::sip::ParseAudioMedia(text, &media)) {
    if (media.port <= 0 || media.port > 65535 || media.address.empty()) std::abort();
    for (int type : media.audioTypes) {
      if (type != 0 && type != 8) std::abort();
    }
    // Our answer to it, when we give one, is SDP we read back the same way.
    std::string answer = vz::sip::AnswerSdp(media, vz::sip::LocalMedia{"127.0.0.1", 30000, 1, 2});
    vz::sip::AudioMedia back;
    if (answer.empty() != media.audioTypes.empty()) std::abort();
    if (!answer.empty() && (!vz::sip::ParseAudioMedia(answer, &back) || back.audioTypes.size() != 1 ||
                            back.audioTypes[0] != media.audioTypes[0])) {
      std::abort();
    }
  }
  int cause = vz::sip::CauseFromReason(h.diversion);
  if (cause > 127) std::abort();
  vz::sip::Status st = vz::sip::StatusFromCause(cause);
  if (st.code < 400 || st.code > 699) std::abort();
  return 0;
}
