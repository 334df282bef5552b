/*
 * Takes one far-end command per connection, parses it into a FarCommand and has the soft card
 * carry it out. The accepting thread adds a Connection to the shared list and starts its Serve
 * thread, which reads the arguments, then relays the session's events until it finishes. A
 * connection's descriptor set to -1 marks it as ended, and the accepting thread then joins its
 * thread and drops the entry. The list is changed under the lock, but threads are joined outside
 * it, because Serve needs the lock to finish.
 */
#include "lines/softcard/ControlServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "lines/softcard/SoftCard.h"
#include "platform/RuntimeDir.h"

namespace vz::softcard {

// "1.5" gives 1500 and "2s" gives -1, since parsing stops before the end. Empty text needs its own
// test: strtod leaves end on the terminator, so it would pass as 0. The limit of one day keeps the
// result at 86400000 or less, which fits an int.
int ParseSeconds(const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || v < 0 || v > 86400) return -1;
  return static_cast<int>(v * 1000);
}

namespace {

// Leaves *out untouched on failure. The range is tested on the long before narrowing, and strtol
// clamps an overflowing number to the limits of long, so it falls outside lo to hi.
bool ParseInt(const std::string& text, int lo, int hi, int* out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a peer that has gone
    // into an error return instead of a SIGPIPE, which by default would end the whole process.
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads the argument lines up to the empty line; false when the peer left.
bool ReadArgs(int fd, std::vector<std::string>* args) {
  std::string buffer;
  char chunk[512];
  // A chunk can end anywhere, even between the two newlines, so the search runs over everything
  // received so far.
  while (buffer.find("\n\n") == std::string::npos) {
    if (buffer.size() > 65536) return false;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  // Keeps the first newline of the pair so that the last argument is terminated too: "call\n3\n\n"
  // becomes "call\n3\n" and yields "call" and "3". Bytes after the empty line are dropped.
  buffer.resize(buffer.find("\n\n") + 1);
  size_t start = 0;
  for (size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
    args->push_back(buffer.substr(start, nl - start));
  }
  return true;
}

// fax-send FILE / fax-receive FILE: a call to a line with --call LINE,
// else an answer to the platform's next outgoing call.
std::string ParseFaxVerb(const std::vector<std::string>& args, FarCommand* out) {
  const std::string& verb = args[0];
  if (args.size() < 2 || args[1].empty() || args[1].rfind("--", 0) == 0) return verb + " needs a file";
  FarFaxPlan fax;
  (verb == "fax-send" ? fax.send : fax.receive) = args[1];
  // Both plans get the fax because the kind is only settled below.
  out->call.fax = out->answer.fax = fax;
  auto call = std::find(args.begin() + 2, args.end(), "--call");
  if (call == args.end()) {
    out->kind = FarCommand::kExpect;
    return {};
  }
  out->kind = FarCommand::kCall;
  if (call + 1 == args.end() || !ParseInt(*(call + 1), 0, kMaxChannels - 1, &out->line)) return "--call needs a line number";
  return {};
}

// The options a fax call takes: the fax is all it does once it is up.
bool IsFaxOption(const std::string& option, bool calling) {
  if (option == "--id" || option == "--hangup-after") return true;
  if (calling) return option == "--call" || option == "--from" || option == "--to";
  return option == "--after" || option == "--line" || option == "--span";
}

}  // namespace

// Handles the verb and its positional argument first, then option and value pairs from index i.
// Returning an error can leave *out partly filled, so it is usable only when the result is empty.
std::string ParseFarCommand(const std::vector<std::string>& args, FarCommand* out) {
  *out = FarCommand{};
  if (args.empty()) return "no command";
  const std::string& verb = args[0];
  size_t i = 1;
  if (verb == "status") {
    out->kind = FarCommand::kStatus;
  } else if (verb == "call") {
    out->kind = FarCommand::kCall;
    if (args.size() < 2 || !ParseInt(args[1], 0, kMaxChannels - 1, &out->line)) return "call needs a line number";
    i = 2;
  } else if (verb == "answer" || verb == "busy" || verb == "no-answer" || verb == "reject") {
    out->kind = FarCommand::kExpect;
    FarAnswerPlan& a = out->answer;
    a.reply = verb == "answer" ? FarReply::kAnswer : verb == "busy" ? FarReply::kBusy
              : verb == "no-answer" ? FarReply::kNoAnswer : FarReply::kReject;
    // Set before the options are read, so that --after can replace it.
    if (verb == "no-answer") a.afterMs = 30000;
    if (verb == "reject") {
      if (args.size() < 2 || !ParseInt(args[1], 1, 127, &a.cause)) return "reject needs a cause from 1 to 127";
      i = 2;
    }
  } else if (verb == "fax-send" || verb == "fax-receive") {
    std::string error = ParseFaxVerb(args, out);
    if (!error.empty()) return error;
    i = 2;
  } else {
    return "unknown command '" + verb + "'";
  }
  bool fax = verb == "fax-send" || verb == "fax-receive";
  for (; i < args.size(); i += 2) {
    const std::string& option = args[i];
    if (i + 1 >= args.size()) return option + " needs a value";
    const std::string& value = args[i + 1];
    // Must come before the chain below, which would accept options such as --keys or --play for a
    // fax as well.
    if (fax && !IsFaxOption(option, out->kind == FarCommand::kCall)) return "unknown option " + option + " for " + verb;
    FarCallPlan& c = out->call;
    FarAnswerPlan& a = out->answer;
    bool calling = out->kind == FarCommand::kCall;
    // Computed for each value, numeric or not; the -1 matters only for the options that take a
    // time.
    int ms = ParseSeconds(value);
    bool isTime = option == "--keys-after" || option == "--hangup-after" || option == "--after" ||
                  option == "--flash-after";
    if (isTime && ms < 0) return option + " needs seconds";
    if (option == "--from" && calling) {
      c.from = value;
    } else if (option == "--to" && calling) {
      c.to = value;
    } else if (option == "--keys") {
      (calling ? c.keys : a.keys) = value;
    } else if (option == "--keys-after") {
      (calling ? c.keysAfterMs : a.keysAfterMs) = ms;
    } else if (option == "--play") {
      (calling ? c.play : a.play) = value;
    } else if (option == "--record") {
      (calling ? c.record : a.record) = value;
    } else if (option == "--hangup-after") {
      (calling ? c.hangupAfterMs : a.hangupAfterMs) = ms;
    } else if (option == "--flash-after" && calling) {
      c.flashAfterMs = ms;
    } else if (option == "--fsk" && calling) {
      c.fsk = value;
    } else if (option == "--call" && fax) {
      // taken by ParseFaxVerb
    } else if (option == "--id" && fax) {
      out->call.fax.localId = out->answer.fax.localId = value;
    } else if (option == "--dial-tone" && !calling) {
      if (value != "yes" && value != "no") return "--dial-tone needs yes or no";
      a.dialTone = value == "yes";
    } else if (option == "--after" && !calling) {
      a.afterMs = ms;
    } else if (option == "--line" && !calling) {
      if (!ParseInt(value, 0, kMaxChannels - 1, &a.first)) return "--line needs a line number";
      a.last = a.first;
    } else if (option == "--span" && !calling) {
      size_t dash = value.find('-');
      if (dash == std::string::npos || !ParseInt(value.substr(0, dash), 0, kMaxChannels - 1, &a.first) ||
          !ParseInt(value.substr(dash + 1), a.first, kMaxChannels - 1, &a.last)) {
        return "--span needs FIRST-LAST";
      }
    } else {
      return "unknown option " + option + " for " + verb;
    }
  }
  return {};
}

std::string ControlSocketPath() {
  std::string dir = RuntimeDir();
  return dir.empty() ? std::string() : RuntimePath(dir, "VuZir SoftCard", ".sock");
}

bool ControlServer::Start() {
  path_ = ControlSocketPath();
  sockaddr_un address{};
  // The path must be shorter than sun_path: copy writes no terminator, and the zeroed address
  // supplies it.
  if (path_.empty() || path_.size() >= sizeof address.sun_path) return false;
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  address.sun_family = AF_UNIX;
  path_.copy(address.sun_path, path_.size());
  ::unlink(path_.c_str());  // a socket left by a process that died
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  return acceptThread_.Start([this] { AcceptLoop(); });
}

ControlServer::~ControlServer() {
  stopping_.store(true);
  acceptWake_.Signal();
  // Joined first, so that no connection can be added while the list is walked below.
  acceptThread_.Join();
  {
    std::lock_guard g(lock_);
    for (Connection& c : connections_) {
      // Unblocks a thread still waiting in ReadArgs for its arguments.
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
      if (c.session) c.session->EndWaits();
    }
  }
  for (Connection& c : connections_) c.thread.Join();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(path_.c_str());
  }
}

size_t ControlServer::HeldConnections() {
  std::lock_guard g(lock_);
  return connections_.size();
}

void ControlServer::JoinEnded() {
  std::list<Connection> ended;
  {
    std::lock_guard g(lock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Taken before the splice, after which the iterator belongs to the other list.
      auto next = std::next(it);
      if (it->fd < 0) ended.splice(ended.end(), connections_, it);
      it = next;
    }
  }
  // Outside the lock: a thread past its last use of the lock only closes
  // its socket and returns.
  for (Connection& c : ended) c.thread.Join();
}

void ControlServer::AcceptLoop() {
  while (!stopping_.load()) {
    // Cleared before joining: a connection that ends after JoinEnded has looked signals again, and
    // the poll below wakes for it.
    acceptWake_.Clear();
    JoinEnded();
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {acceptWake_.Fd(), POLLIN, 0}};
    if (::poll(p, 2, acceptWake_.PollTimeoutMs()) <= 0 || !(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    // Held until the descriptor and the thread are both in the entry, so Serve cannot look for its
    // entry before it is complete.
    std::lock_guard g(lock_);
    Connection& c = connections_.emplace_back();
    c.fd = fd;
    c.thread.Start([this, fd] { Serve(fd); });
  }
}

void ControlServer::Serve(int fd) {
  std::vector<std::string> args;
  FarCommand command;
  std::string error = ReadArgs(fd, &args) ? ParseFarCommand(args, &command) : "no command";
  // Made even for a bad command, so that errors, status and calls all end through the same final
  // line.
  auto session = std::make_shared<FarSession>();
  if (!error.empty()) {
    session->Finish(false, error);
  } else if (command.kind == FarCommand::kStatus) {
    SendAll(fd, card_.FarStatus());
    session->Finish(true, "status");
  } else if (command.kind == FarCommand::kCall) {
    card_.FarCall(command.line, command.call, session);
  } else {
    card_.FarExpect(command.answer, session);
  }
  {
    // Noted under the lock that the stop takes to end the waits: a stop
    // that came first is seen by the test of stopping_ below.
    std::lock_guard g(lock_);
    for (Connection& c : connections_) {
      if (c.fd == fd) c.session = session;
    }
  }
  size_t sent = 0;
  while (!stopping_.load()) {
    for (const FarEvent& e : session->EventsSince(sent)) {
      SendAll(fd, "event " + std::to_string(e.ms) + " " + e.text + "\n");
      ++sent;
    }
    // An event may arrive between the loop above and the test of Finished, so the counts are
    // compared too; otherwise the last events could be lost.
    if (session->Finished() && session->Events().size() == sent) break;
  }
  SendAll(fd, std::string("end ") + (session->Ok() ? "0 " : "1 ") + session->Why() + "\n");
  {
    std::lock_guard g(lock_);
    for (Connection& c : connections_) {
      // Done before the close: once closed, the number can be given to a newly accepted
      // connection, and the destructor or a search by descriptor would then hit the wrong one.
      if (c.fd == fd) c.fd = -1;
    }
  }
  ::close(fd);
  acceptWake_.Signal();  // the accepting thread joins this one
}

}  // namespace vz::softcard
