#include "lines/sip/SipTrunk.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sofia-sip/msg_header.h>
#include <sofia-sip/nua.h>
#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/su.h>
#include <sofia-sip/su_tag_io.h>
#include <sofia-sip/su_wait.h>
#include <sofia-sip/url.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "lines/sip/FreePort.h"
#include "lines/sip/IpAddress.h"
#include "lines/sip/SipUrl.h"

namespace vz::sip {

namespace {

constexpr int kNormalClearing = 16, kNoAnswer = 19, kNoCircuit = 34, kTemporaryFailure = 41, kNoRoute = 3;
constexpr int kBearerNotImplemented = 65;  // no audio format in common (488 both ways)
constexpr int kTimerExpiry = 102;          // the session timer ran out (RFC 4028)
constexpr int kStepMs = 100;           // longest wait of one loop step
constexpr int kShutdownMs = 3000;      // waiting for the calls to end at shutdown

long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Characters a dialled target may hold: a number, or number@host[:port].
bool IsSafeTarget(const std::string& to) {
  if (to.empty() || to.size() > 200) return false;
  for (char c : to) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("@.:-_+*#[]", c)) return false;
  }
  return true;
}

std::string DigitsOnly(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::string UnknownHeader(const sip_t* sip, const char* name) {
  for (const sip_unknown_t* u = sip ? sip->sip_unknown : nullptr; u; u = u->un_next) {
    if (u->un_name && u->un_value && strcasecmp(u->un_name, name) == 0) return u->un_value;
  }
  return {};
}

// The SDP a request or response carries, read with our own checked parser:
// the SIP stack never parses a body (its parser can be made to loop).
// Usable when it has a format we speak at an address our RTP, on `local`,
// can reach.
enum SdpFound { kNoSdp, kUnusableSdp, kUsableSdp };
SdpFound ReadSdp(const sip_t* sip, const std::string& local, AudioMedia* out) {
  if (!sip || !sip->sip_payload || sip->sip_payload->pl_len == 0) return kNoSdp;
  std::string_view body(sip->sip_payload->pl_data, sip->sip_payload->pl_len);
  bool usable = ParseAudioMedia(body, out) && ChooseAudioType(*out) >= 0 && Reaches(local, out->address);
  return usable ? kUsableSdp : kUnusableSdp;
}

// Where and how to send for a parsed offer or answer.
RtpPeer PeerOf(const AudioMedia& media) {
  return RtpPeer{media.address, media.port, ChooseAudioType(media), media.eventType, media.receiving};
}

// The host (and port) of a SIP address, without a user or password it may carry.
std::string HostOf(const std::string& uri) {
  size_t start = uri.find(':') + 1;
  size_t at = uri.find('@', start);
  std::string host = uri.substr(at == std::string::npos ? start : at + 1);
  return host.substr(0, host.find_first_of(";?"));
}

int ReasonCause(const sip_t* sip) {
  if (!sip || !sip->sip_reason || !sip->sip_reason->re_protocol) return -1;
  std::string text = std::string(sip->sip_reason->re_protocol) + ";cause=" +
                     (sip->sip_reason->re_cause ? sip->sip_reason->re_cause : "");
  return CauseFromReason(text);
}

}  // namespace

// One channel's call: the nua handle and flags belong to the SIP thread,
// the RTP session has its own lock.
struct SipTrunk::Slot {
  int ch = 0;
  RtpSession rtp;
  nua_handle_t* nh = nullptr;
  bool incoming = false, answered = false;
  int authTries = 0;
  long long deadlineMs = 0;  // an unanswered outgoing call gives up then; 0 none
  // Offer/answer: the o= line's session id and version, whether our offer
  // still waits for the peer's answer (in a response or the ACK), and the
  // SDP of an incoming call, sent alike in 183 and 200: our answer to the
  // INVITE's offer, or our offer when the INVITE had none.
  unsigned long sdpSession = 0, sdpVersion = 0;
  bool awaitingAnswer = false;
  std::string localSdp;
};

// The SIP thread's Sofia objects.
struct SipTrunk::Stack {
  su_root_t* root = nullptr;
  nua_t* nua = nullptr;
  nua_handle_t* registration = nullptr;
  int registerTries = 0;         // challenges answered in the current attempt
  long long nextRegisterMs = 0;  // a failed registration is tried again then; 0 none due
  int retrySeconds = 0;          // the wait after the next failure
  int loggedStatus = 0;          // the registration outcome last logged
  std::string registerCallId;    // kept by every REGISTER after the first answer, as registrars expect
  uint32_t registerCSeq = 0;     // the last one sent with it
  long long nextKeepAliveMs = 0;
  su_wait_t wait[1] = {};
  bool shutdownDone = false;
  // Handles of calls the card has finished with, kept until Sofia ends them.
  std::set<nua_handle_t*> ended;
  std::string localAddress;
};

namespace {

// The nua callback's context: the trunk and its stack, with the event
// handlers as members so they can reach both.
class Events {
 public:
  // Where the registration's and the keep-alive's outcomes are kept.
  struct Outcomes {
    std::atomic<int>& registration;
    std::atomic<int>& keepAlive;
  };
  Events(SipTrunk::Stack& stack, const SipConfig& cfg, CardSide& card,
         std::vector<std::unique_ptr<SipTrunk::Slot>>& slots, int noAnswerMs, Outcomes outcomes,
         const SipTrunk::Log& log)
      : stack_(stack), cfg_(cfg), card_(card), slots_(slots), noAnswerMs_(noAnswerMs), outcomes_(outcomes), log_(log) {}

  void Handle(nua_event_t event, int status, const char* phrase, nua_handle_t* nh, SipTrunk::Slot* slot,
              const sip_t* sip, tagi_t tags[]);
  void Alert(SipTrunk::Slot& s) {
    if (s.nh && s.incoming && !s.answered) nua_respond(s.nh, SIP_180_RINGING, TAG_END());
  }
  void Early(SipTrunk::Slot& s);
  void Answer(SipTrunk::Slot& s);
  void Release(SipTrunk::Slot& s, int cause);
  void Dial(SipTrunk::Slot& s, const std::string& from, const std::string& to);
  void CheckDeadlines();
  void Register();
  // Sends the REGISTER again once a failed one's back-off has passed.
  void RetryRegistration();
  // Sends the next OPTIONS keep-alive when it is due.
  void KeepAlive();
  // Ends the slot's call as far as the card is concerned; Sofia finishes the handle.
  void Detach(SipTrunk::Slot& s);

 private:
  void Incoming(nua_handle_t* nh, const sip_t* sip);
  void Refuse(nua_handle_t* nh, int status, const char* phrase);
  void Reoffer(SipTrunk::Slot& s, nua_event_t event, const sip_t* sip);
  void Acknowledged(SipTrunk::Slot& s, const sip_t* sip);
  void State(SipTrunk::Slot& s, tagi_t tags[]);
  void InviteResponse(SipTrunk::Slot& s, int status, const sip_t* sip);
  const std::string& IncomingSdp(SipTrunk::Slot& s);
  void Registered(int status, const char* phrase, const sip_t* sip);
  void SendRegister();
  void LogRegistration(int status, const std::string& text);
  // The trunk's address of record, as registered.
  std::string Aor() const {
    return "<sip:" + cfg_.user + "@" + Domain() + ">";
  }
  // The domain of our addresses: the configured one, else our own address.
  std::string Domain() const {
    return !cfg_.domain.empty() ? cfg_.domain : UriHost(cfg_.address);
  }
  bool Authenticate(nua_handle_t* nh, const sip_t* sip, int* tries);
  // Our SDP for the call's next body: a new version of the same session.
  LocalMedia Local(SipTrunk::Slot& s) { return LocalMedia{cfg_.address, s.rtp.Port(), s.sdpSession, ++s.sdpVersion}; }
  void ReleaseNow(SipTrunk::Slot& s, int cause) {
    Release(s, cause);
    card_.NetReleased(s.ch, cause);
  }
  void Forget(nua_handle_t* nh) {
    if (stack_.ended.erase(nh)) nua_handle_destroy(nh);
  }

  SipTrunk::Stack& stack_;
  const SipConfig& cfg_;
  CardSide& card_;
  std::vector<std::unique_ptr<SipTrunk::Slot>>& slots_;
  int noAnswerMs_;
  Outcomes outcomes_;
  const SipTrunk::Log& log_;
};

// Handles that the card has finished with carry this as their magic.
char endedMagic;

void Events::Handle(nua_event_t event, int status, const char* phrase, nua_handle_t* nh, SipTrunk::Slot* slot,
                    const sip_t* sip, tagi_t tags[]) {
  if (event == nua_r_shutdown) {
    if (status >= 200) stack_.shutdownDone = true;
    return;
  }
  if (event == nua_r_register) {
    Registered(status, phrase, sip);
    return;
  }
  if (event == nua_i_invite && !slot) {
    Incoming(nh, sip);
    return;
  }
  if (!slot || reinterpret_cast<char*>(slot) == &endedMagic) {
    // A call the card has finished with: let Sofia end it, then free it.
    if ((event == nua_i_invite || event == nua_i_update) && nh) {
      nua_respond(nh, SIP_481_NO_TRANSACTION, NUTAG_WITH_THIS(stack_.nua), TAG_END());
    }
    bool over = event == nua_i_terminated ||
                (event == nua_i_state && tags && [&] {
                  int state = -1;
                  tl_gets(tags, NUTAG_CALLSTATE_REF(state), TAG_END());
                  return state == nua_callstate_terminated;
                }()) ||
                ((event == nua_r_bye || event == nua_r_cancel || event == nua_r_options) && status >= 200);
    // Only the keep-alive sends OPTIONS.
    if (event == nua_r_options && status >= 200) outcomes_.keepAlive.store(status);
    if (over && nh) Forget(nh);
    return;
  }
  SipTrunk::Slot& s = *slot;
  switch (event) {
    case nua_i_state: State(s, tags); break;
    case nua_r_invite: InviteResponse(s, status, sip); break;
    case nua_i_invite:
    case nua_i_update: Reoffer(s, event, sip); break;
    case nua_i_ack: Acknowledged(s, sip); break;
    case nua_r_bye: {
      // The stack ends a live call by itself only when the session timer
      // runs out or the ACK never came.
      Detach(s);
      card_.NetReleased(s.ch, kTimerExpiry);
      break;
    }
    case nua_i_bye:
    case nua_i_cancel: {
      int cause = ReasonCause(sip);
      Detach(s);
      card_.NetReleased(s.ch, cause > 0 ? cause : kNormalClearing);
      break;
    }
    case nua_i_terminated: {
      Detach(s);
      card_.NetReleased(s.ch, kNormalClearing);
      break;
    }
    default: break;
  }
}

void Events::Incoming(nua_handle_t* nh, const sip_t* sip) {
  AudioMedia offer;
  SdpFound sdp = ReadSdp(sip, cfg_.address, &offer);
  if (sdp == kUnusableSdp) {
    Refuse(nh, SIP_488_NOT_ACCEPTABLE);
    return;
  }
  InviteHeaders h;
  h.requestUri = sip && sip->sip_request ? UrlText(sip->sip_request->rq_url) : "";
  h.from = sip && sip->sip_from ? UrlText(sip->sip_from->a_url) : "";
  h.assertedIdentity = UnknownHeader(sip, "P-Asserted-Identity");
  h.diversion = UnknownHeader(sip, "Diversion");
  h.historyInfo = UnknownHeader(sip, "History-Info");
  IncomingNumbers numbers = NumbersFromInvite(h);
  std::vector<int> free;
  for (auto& s : slots_) {
    if (!s->nh) free.push_back(s->ch);
  }
  int ch = free.empty() ? -1 : card_.NetSeize(free, numbers);
  SipTrunk::Slot* slot = nullptr;
  for (auto& s : slots_) {
    if (s->ch == ch) slot = s.get();
  }
  if (!slot || slot->rtp.Open(cfg_.address, cfg_.rtpPortMin, cfg_.rtpPortMax) < 0) {
    if (slot) card_.NetReleased(ch, kTemporaryFailure);
    Status st = StatusFromCause(slot ? kTemporaryFailure : kNoCircuit);
    Refuse(nh, st.code, st.phrase);
    return;
  }
  slot->nh = nh;
  slot->incoming = true;
  slot->answered = false;
  slot->authTries = 0;
  slot->deadlineMs = 0;
  slot->sdpSession = static_cast<unsigned long>(NowMs());
  slot->sdpVersion = 0;
  slot->awaitingAnswer = false;
  // Without an offer ours goes out with the 183 or 200, and the ACK brings the answer.
  slot->localSdp = sdp == kUsableSdp ? AnswerSdp(offer, Local(*slot)) : "";
  nua_handle_bind(nh, reinterpret_cast<nua_hmagic_t*>(slot));
  if (sdp == kUsableSdp) slot->rtp.SetPeer(PeerOf(offer));
}

void Events::Refuse(nua_handle_t* nh, int status, const char* phrase) {
  nua_respond(nh, status, phrase, TAG_END());
  nua_handle_bind(nh, reinterpret_cast<nua_hmagic_t*>(&endedMagic));
  stack_.ended.insert(nh);
}

// A re-INVITE or UPDATE within the call: hold, resume, a new address, a
// session refresh. A body we cannot use is refused with 488 and the call
// goes on as it was; no body in a re-INVITE asks for our offer.
void Events::Reoffer(SipTrunk::Slot& s, nua_event_t event, const sip_t* sip) {
  AudioMedia offer;
  SdpFound sdp = ReadSdp(sip, cfg_.address, &offer);
  if (sdp == kUnusableSdp) {
    nua_respond(s.nh, SIP_488_NOT_ACCEPTABLE, NUTAG_WITH_THIS(stack_.nua), TAG_END());
    return;
  }
  std::string body;
  if (sdp == kUsableSdp) {
    s.rtp.SetPeer(PeerOf(offer));
    body = AnswerSdp(offer, Local(s));
  } else if (event == nua_i_invite) {
    body = BuildSdp(Local(s));
    s.awaitingAnswer = true;
  }
  nua_respond(s.nh, SIP_200_OK, NUTAG_WITH_THIS(stack_.nua),
              TAG_IF(!body.empty(), SIPTAG_CONTENT_TYPE_STR("application/sdp")),
              TAG_IF(!body.empty(), SIPTAG_PAYLOAD_STR(body.c_str())), TAG_END());
}

// The ACK of a 200 that carried our offer brings the answer.
void Events::Acknowledged(SipTrunk::Slot& s, const sip_t* sip) {
  if (!s.awaitingAnswer) return;
  AudioMedia answer;
  if (ReadSdp(sip, cfg_.address, &answer) != kUsableSdp) {
    ReleaseNow(s, kBearerNotImplemented);
    return;
  }
  s.awaitingAnswer = false;
  s.rtp.SetPeer(PeerOf(answer));
}

void Events::State(SipTrunk::Slot& s, tagi_t tags[]) {
  int state = -1;
  tl_gets(tags, NUTAG_CALLSTATE_REF(state), TAG_END());
  if (state == nua_callstate_terminated) {
    Detach(s);
    card_.NetReleased(s.ch, kNormalClearing);
  }
}

void Events::InviteResponse(SipTrunk::Slot& s, int status, const sip_t* sip) {
  if (status < 180) return;
  AudioMedia answer;
  if (status < 300 && s.awaitingAnswer && ReadSdp(sip, cfg_.address, &answer) == kUsableSdp) {
    s.awaitingAnswer = false;
    s.rtp.SetPeer(PeerOf(answer));
  }
  if (status < 200) {
    if (status == 183 && !s.awaitingAnswer) s.rtp.SetSending(true);
    card_.NetAlerting(s.ch);
    return;
  }
  if (status < 300) {
    s.answered = true;
    s.deadlineMs = 0;
    if (s.awaitingAnswer) {  // answered, but not in a format we speak
      ReleaseNow(s, kBearerNotImplemented);
      return;
    }
    s.rtp.SetSending(true);
    card_.NetAnswered(s.ch);
    return;
  }
  if ((status == 401 || status == 407) && Authenticate(s.nh, sip, &s.authTries)) return;
  int cause = ReasonCause(sip);
  Detach(s);
  card_.NetReleased(s.ch, cause > 0 ? cause : CauseFromStatus(status));
}

// Answers a challenge once per request with the configured login.
bool Events::Authenticate(nua_handle_t* nh, const sip_t* sip, int* tries) {
  if (cfg_.user.empty() || ++*tries > 1 || !sip) return false;
  const msg_auth_t* challenge = sip->sip_www_authenticate ? sip->sip_www_authenticate : sip->sip_proxy_authenticate;
  if (!challenge || !challenge->au_scheme) return false;
  const char* realm = msg_header_find_param(challenge->au_common, "realm=");
  if (!realm) return false;
  // "Digest:\"realm\":user:password"; the realm keeps its quotes.
  std::string auth = std::string(challenge->au_scheme) + ":" + realm + ":" + cfg_.user + ":" + cfg_.password;
  nua_authenticate(nh, NUTAG_AUTH(auth.c_str()), TAG_END());
  return true;
}

// An incoming call's SDP for its 183 and 200: when the INVITE had no
// offer, our offer, made once so that both carry the same one.
const std::string& Events::IncomingSdp(SipTrunk::Slot& s) {
  if (s.localSdp.empty()) {
    s.localSdp = BuildSdp(Local(s));
    s.awaitingAnswer = true;
  }
  return s.localSdp;
}

// Early media: the 183 carries our answer, or our offer when the INVITE had
// none; then the audio flows once the peer's answer in the ACK says where to.
void Events::Early(SipTrunk::Slot& s) {
  if (!s.nh || !s.incoming || s.answered) return;
  const std::string& body = IncomingSdp(s);
  nua_respond(s.nh, SIP_183_SESSION_PROGRESS, SIPTAG_CONTENT_TYPE_STR("application/sdp"),
              SIPTAG_PAYLOAD_STR(body.c_str()), TAG_END());
  s.rtp.SetSending(true);
}

void Events::Answer(SipTrunk::Slot& s) {
  if (!s.nh || !s.incoming || s.answered) return;
  const std::string& body = IncomingSdp(s);
  nua_respond(s.nh, SIP_200_OK, SIPTAG_CONTENT_TYPE_STR("application/sdp"), SIPTAG_PAYLOAD_STR(body.c_str()),
              TAG_END());
  s.answered = true;
  s.rtp.SetSending(true);
}

void Events::Release(SipTrunk::Slot& s, int cause) {
  if (!s.nh) return;
  std::string reason = "Q.850;cause=" + std::to_string(cause > 0 && cause < 128 ? cause : kNormalClearing);
  if (s.incoming && !s.answered) {
    Status st = StatusFromCause(cause);
    nua_respond(s.nh, st.code, st.phrase, SIPTAG_REASON_STR(reason.c_str()), TAG_END());
  } else if (!s.incoming && !s.answered) {
    nua_cancel(s.nh, TAG_END());
  } else {
    nua_bye(s.nh, SIPTAG_REASON_STR(reason.c_str()), TAG_END());
  }
  Detach(s);
}

void Events::Detach(SipTrunk::Slot& s) {
  s.rtp.Close();
  if (s.nh) {
    nua_handle_bind(s.nh, reinterpret_cast<nua_hmagic_t*>(&endedMagic));
    stack_.ended.insert(s.nh);
  }
  s.nh = nullptr;
  s.incoming = s.answered = false;
  s.deadlineMs = 0;
}

void Events::Dial(SipTrunk::Slot& s, const std::string& from, const std::string& to) {
  std::string domain = Domain();
  std::string target = to.rfind("sip:", 0) == 0 ? to.substr(4) : to;
  bool routable = target.find('@') != std::string::npos || !cfg_.proxy.empty();
  if (s.nh || !IsSafeTarget(target) || !routable || s.rtp.Open(cfg_.address, cfg_.rtpPortMin, cfg_.rtpPortMax) < 0) {
    s.rtp.Close();
    card_.NetReleased(s.ch, kNoRoute);
    return;
  }
  if (target.find('@') == std::string::npos) target += "@" + domain;
  std::string uri = "sip:" + target;
  std::string caller = DigitsOnly(from);
  if (caller.empty()) caller = cfg_.user.empty() ? "vuzir" : cfg_.user;
  std::string fromHeader = "<sip:" + caller + "@" + domain + ">";
  s.nh = nua_handle(stack_.nua, reinterpret_cast<nua_hmagic_t*>(&s), NUTAG_URL(uri.c_str()),
                    SIPTAG_TO_STR(("<" + uri + ">").c_str()), SIPTAG_FROM_STR(fromHeader.c_str()), TAG_END());
  if (!s.nh) {
    s.rtp.Close();
    card_.NetReleased(s.ch, kTemporaryFailure);
    return;
  }
  s.incoming = s.answered = false;
  s.authTries = 0;
  s.deadlineMs = NowMs() + noAnswerMs_;
  s.sdpSession = static_cast<unsigned long>(NowMs());
  s.sdpVersion = 0;
  s.awaitingAnswer = true;
  s.localSdp.clear();
  std::string offer = BuildSdp(Local(s));
  nua_invite(s.nh, SIPTAG_CONTENT_TYPE_STR("application/sdp"), SIPTAG_PAYLOAD_STR(offer.c_str()), TAG_END());
}

void Events::CheckDeadlines() {
  long long now = NowMs();
  for (auto& s : slots_) {
    if (!s->nh || s->incoming || s->answered || s->deadlineMs == 0 || now < s->deadlineMs) continue;
    ReleaseNow(*s, kNoAnswer);
  }
}

// The stack refreshes an accepted registration before it expires by
// itself; a failed one (an error, no answer, a login refused) is ours to
// try again, after a wait that doubles up to the registration period.
void Events::Register() {
  if (cfg_.registrar.empty()) return;
  stack_.retrySeconds = cfg_.registerRetrySeconds;
  SendRegister();
}

// Each attempt has a fresh handle: the stack keeps a refused login's
// request waiting for credentials, and would hold the next one behind it.
void Events::SendRegister() {
  if (stack_.registration) nua_handle_destroy(stack_.registration);
  stack_.registration = nua_handle(stack_.nua, nullptr, SIPTAG_TO_STR(Aor().c_str()), TAG_END());
  if (!stack_.registration) return;
  stack_.registerTries = 0;
  const std::string& callId = stack_.registerCallId;
  nua_register(stack_.registration, NUTAG_REGISTRAR(cfg_.registrar.c_str()), SIPTAG_FROM_STR(Aor().c_str()),
               NUTAG_M_USERNAME(cfg_.user.c_str()), SIPTAG_EXPIRES_STR(std::to_string(cfg_.registerSeconds).c_str()),
               TAG_IF(!callId.empty(), SIPTAG_CALL_ID_STR(callId.c_str())),
               TAG_IF(!callId.empty(), SIPTAG_CSEQ_STR((std::to_string(stack_.registerCSeq + 1) + " REGISTER").c_str())),
               TAG_END());
}

void Events::RetryRegistration() {
  if (stack_.nextRegisterMs == 0 || NowMs() < stack_.nextRegisterMs) return;
  stack_.nextRegisterMs = 0;
  SendRegister();
}

void Events::Registered(int status, const char* phrase, const sip_t* sip) {
  if (status < 200) return;
  if ((status == 401 || status == 407) && Authenticate(stack_.registration, sip, &stack_.registerTries)) return;
  outcomes_.registration.store(status);
  // A new handle would have a new Call-ID and CSeq; the same registration
  // keeps its Call-ID and counts on (RFC 3261 10.2).
  if (stack_.registerCallId.empty() && sip && sip->sip_call_id && sip->sip_call_id->i_id) {
    stack_.registerCallId = sip->sip_call_id->i_id;
  }
  if (sip && sip->sip_cseq) stack_.registerCSeq = std::max(stack_.registerCSeq, sip->sip_cseq->cs_seq);
  std::string where = "SIP registration at " + HostOf(cfg_.registrar);
  if (status < 300) {
    stack_.retrySeconds = cfg_.registerRetrySeconds;
    LogRegistration(status, where + " accepted");
    return;
  }
  // A registrar that says when to come back (Retry-After) is heeded, within the period.
  int wait = stack_.retrySeconds;
  if (sip && sip->sip_retry_after) {
    wait = std::max(wait, static_cast<int>(std::min<sip_time_t>(sip->sip_retry_after->af_delta, 86400)));
  }
  wait = std::min(wait, cfg_.registerSeconds);
  stack_.retrySeconds = std::min(stack_.retrySeconds * 2, cfg_.registerSeconds);
  stack_.nextRegisterMs = NowMs() + wait * 1000LL;
  LogRegistration(status, where + " failed: " + std::to_string(status) + " " + (phrase ? phrase : "") +
                              "; trying again in " + std::to_string(wait) + " s");
}

// One line per change of outcome, so that a registrar that stays down does
// not fill the log.
void Events::LogRegistration(int status, const std::string& text) {
  if (status == stack_.loggedStatus) return;
  stack_.loggedStatus = status;
  if (log_) log_(text);
}

// Each keep-alive has a handle of its own, freed with its answer, so a
// slow or silent peer never holds up the next one.
void Events::KeepAlive() {
  long long now = NowMs();
  if (cfg_.keepAliveSeconds <= 0 || now < stack_.nextKeepAliveMs) return;
  stack_.nextKeepAliveMs = now + cfg_.keepAliveSeconds * 1000LL;
  const std::string& target = !cfg_.proxy.empty() ? cfg_.proxy : cfg_.registrar;
  nua_handle_t* nh = nua_handle(stack_.nua, reinterpret_cast<nua_hmagic_t*>(&endedMagic), NUTAG_URL(target.c_str()),
                                SIPTAG_TO_STR(("<" + target + ">").c_str()), TAG_END());
  if (!nh) return;
  stack_.ended.insert(nh);
  nua_options(nh, TAG_END());
}

Events* EventsOf(nua_magic_t* magic) { return static_cast<Events*>(static_cast<void*>(magic)); }

void OnEvent(nua_event_t event, int status, char const* phrase, nua_t*, nua_magic_t* magic, nua_handle_t* nh,
             nua_hmagic_t* hmagic, sip_t const* sip, tagi_t tags[]) {
  EventsOf(magic)->Handle(event, status, phrase, nh, static_cast<SipTrunk::Slot*>(static_cast<void*>(hmagic)), sip,
                          tags);
}

}  // namespace

// ---------------------------------------------------------------- the trunk

SipTrunk::SipTrunk(SipConfig cfg, std::vector<int> channels, int noAnswerSeconds, CardSide& card)
    : cfg_(std::move(cfg)),
      channels_(std::move(channels)),
      noAnswerMs_(noAnswerSeconds * 1000),
      card_(card),
      log_([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }) {
  int highest = channels_.empty() ? -1 : *std::max_element(channels_.begin(), channels_.end());
  slotOfChannel_.assign(static_cast<size_t>(highest + 1), -1);
  for (int ch : channels_) {
    slotOfChannel_[ch] = static_cast<int>(slots_.size());
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->ch = ch;
  }
}

SipTrunk::~SipTrunk() { Stop(); }

SipTrunk::Slot* SipTrunk::SlotOf(int ch) const {
  if (ch < 0 || ch >= static_cast<int>(slotOfChannel_.size()) || slotOfChannel_[ch] < 0) return nullptr;
  return slots_[slotOfChannel_[ch]].get();
}

std::string SipTrunk::Start() {
  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) return "cannot make the SIP thread's wake-up pipe";
  int port = cfg_.port != 0 ? cfg_.port : FreeUdpPort(cfg_.address);
  if (port <= 0) return "no free SIP port on " + cfg_.address;
  port_ = port;
  // Sofia's stack wants a larger stack than a line's.
  if (!thread_.Start([this] { Run(); }, 4 * kLineThreadStack)) return "cannot start the SIP thread";
  // The SIP thread notifies once it is up or has failed.
  started_.wait(0);
  if (started_.load() < 0) {
    thread_.Join();
    std::lock_guard g(startLock_);
    return startError_;
  }
  return {};
}

void SipTrunk::Stop() {
  if (thread_.Joinable()) {
    quit_.store(true);
    if (wake_[1] >= 0) (void)!write(wake_[1], "q", 1);
    thread_.Join();
  }
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void SipTrunk::Post(Command c) {
  {
    std::lock_guard g(queueLock_);
    queue_.push_back(std::move(c));
  }
  (void)!write(wake_[1], "c", 1);  // a full pipe already wakes the loop
}

void SipTrunk::LineAlerting(int ch) { Post({Command::kAlert, ch, 0, {}, {}}); }
void SipTrunk::LineEarlyMedia(int ch) { Post({Command::kEarly, ch, 0, {}, {}}); }
void SipTrunk::LineAnswered(int ch) { Post({Command::kAnswer, ch, 0, {}, {}}); }
void SipTrunk::LineReleased(int ch, int cause) { Post({Command::kRelease, ch, cause, {}, {}}); }
void SipTrunk::LineDials(int ch, const std::string& from, const std::string& to) {
  Post({Command::kDial, ch, 0, from, to});
}

bool SipTrunk::LineKeys(int ch, const std::string& digits) {
  Slot* s = SlotOf(ch);
  return s && s->rtp.QueueDigits(digits);
}

bool SipTrunk::SendingKeys(int ch) {
  Slot* s = SlotOf(ch);
  return s && s->rtp.SendingDigits();
}

void SipTrunk::Media(int ch, const uint8_t* out, uint8_t* in, std::string* keys) {
  Slot* s = SlotOf(ch);
  if (s) {
    s->rtp.Exchange(out, in, keys);
  } else {
    std::memset(in, 0xD5, JitterBuffer::kFrame);
  }
}

// ---------------------------------------------------------------- the SIP thread

namespace {

int OnWake(su_root_magic_t*, su_wait_t* w, su_wakeup_arg_t*) {
  char buffer[64];
  while (read(w->fd, buffer, sizeof buffer) > 0) {
  }
  return 0;
}

}  // namespace

void SipTrunk::Run() {
  su_init();
  stack_ = std::make_unique<Stack>();
  Stack& st = *stack_;
  Events events(st, cfg_, card_, slots_, noAnswerMs_, {registerStatus_, keepAliveStatus_}, log_);
  st.root = su_root_create(nullptr);
  std::string url = "sip:" + UriHost(cfg_.address) + ":" + std::to_string(port_.load()) + ";transport=udp";
  if (st.root) {
    // The stack's own offer/answer is off: it would parse every body
    // before our checks. Session refreshes go out as UPDATEs without a body
    // (a re-INVITE without one would ask the peer for an offer), and
    // incoming UPDATEs come to us, as they may carry an offer.
    st.nua = nua_create(st.root, OnEvent, reinterpret_cast<nua_magic_t*>(&events), NUTAG_URL(url.c_str()),
                        NUTAG_MEDIA_ENABLE(0), TAG_IF(!cfg_.proxy.empty(), NUTAG_PROXY(cfg_.proxy.c_str())),
                        NUTAG_SESSION_TIMER(cfg_.sessionSeconds), NUTAG_MIN_SE(cfg_.minSessionSeconds),
                        NUTAG_SESSION_REFRESHER(nua_any_refresher), NUTAG_UPDATE_REFRESH(1),
                        NUTAG_APPL_METHOD("UPDATE"), SIPTAG_USER_AGENT_STR("VuZir"),
                        // Checking the registered contact by calling ourselves through the
                        // registrar fails with most registrars and sends a needless REGISTER.
                        NUTAG_OUTBOUND("no-validate"),
                        NUTAG_ALLOW("INVITE, ACK, BYE, CANCEL, OPTIONS, UPDATE"), TAG_END());
  }
  if (st.nua) {
    su_wait_create(st.wait, wake_[0], SU_WAIT_IN);
    su_root_register(st.root, st.wait, OnWake, nullptr, 0);
  }
  if (!st.nua) {
    {
      std::lock_guard g(startLock_);
      startError_ = "cannot listen for SIP on " + cfg_.address + " port " + std::to_string(port_.load());
    }
    if (st.root) su_root_destroy(st.root);
    stack_.reset();
    su_deinit();
    started_.store(-1);
    started_.notify_all();
    return;
  }
  events.Register();
  started_.store(1);
  started_.notify_all();
  while (!quit_.load()) {
    su_root_step(st.root, kStepMs);
    std::deque<Command> batch;
    {
      std::lock_guard g(queueLock_);
      batch.swap(queue_);
    }
    for (const Command& c : batch) {
      Slot* s = SlotOf(c.ch);
      if (!s) continue;
      switch (c.kind) {
        case Command::kAlert: events.Alert(*s); break;
        case Command::kEarly: events.Early(*s); break;
        case Command::kAnswer: events.Answer(*s); break;
        case Command::kRelease: events.Release(*s, c.cause); break;
        case Command::kDial: events.Dial(*s, c.from, c.to); break;
      }
    }
    events.CheckDeadlines();
    events.RetryRegistration();
    events.KeepAlive();
  }
  // End the calls still up, let Sofia say goodbye, then free everything.
  for (auto& s : slots_) {
    if (s->nh) {
      events.Release(*s, kNormalClearing);
      card_.NetReleased(s->ch, kNormalClearing);
    }
  }
  nua_shutdown(st.nua);
  for (long long end = NowMs() + kShutdownMs; !st.shutdownDone && NowMs() < end;) su_root_step(st.root, kStepMs);
  for (nua_handle_t* nh : st.ended) nua_handle_destroy(nh);
  st.ended.clear();
  if (st.registration) nua_handle_destroy(st.registration);
  su_root_unregister(st.root, st.wait, OnWake, nullptr);
  su_wait_destroy(st.wait);
  // A stack that never finished its shutdown cannot be destroyed (Sofia
  // aborts the process); it is left to the end of the process instead.
  if (!st.shutdownDone) return;
  nua_destroy(st.nua);
  su_root_destroy(st.root);
  stack_.reset();
  su_deinit();
}

}  // namespace vz::sip
