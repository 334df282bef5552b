// vuzir-farend: the far end of the running platform's soft-card lines.
// It places calls to card lines and answers (or refuses) the calls the
// platform makes, through the soft card's control socket in the runtime
// directory (VUZIR_RUNTIME_DIR, as vuzir --quit finds the running
// instance). Prints one line per event with the seconds since the start;
// exits 0 when the call ran as asked, 1 when it did not, 2 on usage or
// connection errors. With sip-call and sip-answer it is a SIP phone of
// its own instead, for the platform's SIP trunks.
#include <limits.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lines/softcard/ControlServer.h"
#include "platform/Clock.h"
#include "tools/farend/SipPhone.h"

namespace {

const char* kUsage =
    "usage: vuzir-farend call LINE [--from N] [--to N] [--keys DIGITS] [--keys-after S]\n"
    "                         [--play FILE] [--record FILE] [--hangup-after S] [--fsk TEXT]\n"
    "                         [--flash-after S]\n"
    "       vuzir-farend answer|busy|no-answer|reject CAUSE [--after S] [--play FILE] [--record FILE]\n"
    "                         [--keys DIGITS] [--hangup-after S] [--dial-tone yes|no]\n"
    "                         [--line N | --span A-B]\n"
    "       vuzir-farend fax-send|fax-receive FILE [--id TEXT] --call LINE [--from N] [--to N]\n"
    "                         [--hangup-after S]\n"
    "       vuzir-farend fax-send|fax-receive FILE [--id TEXT] [--after S] [--line N | --span A-B]\n"
    "       vuzir-farend status\n"
    "       vuzir-farend sip-call URI [--from N] [--keys DIGITS] [--keys-after S] [--play FILE]\n"
    "                         [--record FILE] [--hangup-after S] [--listen ADDR:PORT] [--wait S]\n"
    "       vuzir-farend sip-answer --listen ADDR:PORT [--after S] [--keys DIGITS] [--keys-after S]\n"
    "                         [--play FILE] [--record FILE] [--hangup-after S] [--wait S]\n"
    "                         [--busy | --reject STATUS | --no-answer]\n"
    "       (an IPv6 ADDR in brackets, as in URIs: --listen [::1]:5070)\n";

// The server opens files itself: relative names are made absolute here.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

int Connect(const std::string& path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Prints the server's answer; returns the exit status it ends with.
int Relay(int fd) {
  std::string buffer;
  char chunk[1024];
  for (;;) {
    size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      if (line.rfind("event ", 0) == 0) {
        char* rest = nullptr;
        long ms = std::strtol(line.c_str() + 6, &rest, 10);
        std::printf("%7.2f %s\n", static_cast<double>(ms) / 1000.0, rest && *rest ? rest + 1 : "");
      } else if (line.rfind("end ", 0) == 0) {
        int status = line.size() > 4 && line[4] == '0' ? 0 : 1;
        if (status != 0) std::fprintf(stderr, "vuzir-farend: %s\n", line.size() > 6 ? line.c_str() + 6 : "failed");
        return status;
      } else {
        std::printf("%s\n", line.c_str());
      }
      std::fflush(stdout);
    }
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      std::fprintf(stderr, "vuzir-farend: the platform closed the connection\n");
      return 1;
    }
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

// sip-call / sip-answer: one call of the tool's own SIP phone.
int RunSipPhone(const std::vector<std::string>& args) {
  vz::farend::SipPhonePlan plan;
  bool answering = false;
  std::string error = vz::farend::ParseSipCommand(args, &plan, &answering);
  if (!error.empty()) {
    std::fprintf(stderr, "vuzir-farend: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  uint32_t start = vz::TickMs();
  auto report = [start](const std::string& event) {
    std::printf("%7.2f %s\n", static_cast<double>(vz::TickMs() - start) / 1000.0, event.c_str());
    std::fflush(stdout);
  };
  return answering ? vz::farend::RunSipAnswer(plan, report) : vz::farend::RunSipCall(plan, report);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args[0] == "sip-call" || args[0] == "sip-answer") return RunSipPhone(args);
  for (const std::string& a : args) {
    if (a.find('\n') != std::string::npos) {  // one argument per line on the socket
      std::fprintf(stderr, "vuzir-farend: arguments cannot hold line breaks\n");
      return 2;
    }
  }
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--play" || args[i] == "--record") args[i + 1] = Absolute(args[i + 1]);
  }
  bool fax = args[0] == "fax-send" || args[0] == "fax-receive";
  if (fax && args.size() > 1 && args[1].rfind("--", 0) != 0) args[1] = Absolute(args[1]);
  vz::softcard::FarCommand command;
  std::string error = vz::softcard::ParseFarCommand(args, &command);
  if (!error.empty()) {
    std::fprintf(stderr, "vuzir-farend: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  std::string path = vz::softcard::ControlSocketPath();
  int fd = Connect(path);
  if (fd < 0) {
    std::fprintf(stderr, "vuzir-farend: no running VuZir soft card answers at %s\n", path.c_str());
    return 2;
  }
  std::string request;
  for (const std::string& a : args) request += a + "\n";
  request += "\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    std::fprintf(stderr, "vuzir-farend: cannot send the command\n");
    ::close(fd);
    return 2;
  }
  int status = Relay(fd);
  ::close(fd);
  return status;
}
