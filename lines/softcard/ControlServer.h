// The far-end control socket: a Unix-domain stream socket in the runtime
// directory through which vuzir-farend (another process of the same user)
// starts far-end calls on the running platform's soft card.
//
// Protocol: the client sends its arguments, one per line, then an empty
// line. The server answers with "event MS TEXT" lines as the call goes on
// (MS: milliseconds since the command arrived) and one final line
// "end 0 TEXT" (ran as asked) or "end 1 TEXT" (did not, and why).
// Commands: status; call LINE [--from N] [--to N] [--keys D] [--keys-after S]
// [--play F] [--record F] [--hangup-after S] [--fsk TEXT] [--flash-after S];
// answer|busy|no-answer|reject [CAUSE] [--after S] [--play F] [--record F]
// [--hangup-after S] [--keys D] [--dial-tone yes|no] [--line N | --span A-B];
// fax-send|fax-receive FILE [--id TEXT] with --call LINE and the call
// options, or else the answer options (the far end sends or receives a
// fax once the call is up, then hangs up).
// File names must be absolute (the tool makes them so).
//
// Threads: one accepting thread and one thread per connection, all joined
// when the server is destroyed. Peers of another user are refused.
#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lines/softcard/FarEnd.h"
#include "platform/PollWake.h"
#include "platform/Thread.h"

namespace vz::softcard {

class SoftCard;

// A parsed far-end command.
struct FarCommand {
  enum Kind { kStatus, kCall, kExpect } kind = kStatus;
  int line = -1;
  FarCallPlan call;
  FarAnswerPlan answer;
};
// Seconds as given on the command line ("2", "1.5") in milliseconds; -1 when malformed.
int ParseSeconds(const std::string& text);
// Empty on success, else what is wrong with the arguments.
std::string ParseFarCommand(const std::vector<std::string>& args, FarCommand* out);

// The socket's path in the runtime directory ("" when there is none).
std::string ControlSocketPath();

class ControlServer {
 public:
  explicit ControlServer(SoftCard& card) : card_(card) {}
  ~ControlServer();
  bool Start();
  const std::string& Path() const { return path_; }
  // Connections whose threads are held: those being served, and ended ones
  // not yet joined.
  size_t HeldConnections();

 private:
  void AcceptLoop();
  // Joins the threads of the connections that have ended: every far-end
  // call is one connection, and a platform runs for months.
  void JoinEnded();
  void Serve(int fd);

  SoftCard& card_;
  std::string path_;
  int listenFd_ = -1;
  std::atomic<bool> stopping_{false};
  // Wakes the accepting thread to stop, or to join a connection that ended.
  TagPollWake acceptWake_;
  TagThread acceptThread_;
  std::mutex lock_;  // guards connections_
  struct Connection {
    int fd;
    TagThread thread;
    std::shared_ptr<FarSession> session;  // the call it reports on, once there is one
  };
  std::list<Connection> connections_;
};

}  // namespace vz::softcard
