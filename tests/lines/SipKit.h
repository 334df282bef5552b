// Helpers of the SIP call tests: sipp as the peer (a child process running
// a scenario kept beside these tests), an RTP sink that keeps the A-law the
// line sends, and free UDP ports of 127.0.0.1 and ::1.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/WakeEvent.h"
#include "media/G711.h"
#include "ToneKit.h"

extern char** environ;

namespace vz::test {

#ifdef VUZIR_SIP_SCENARIOS
inline std::string SipScenario(const std::string& name) { return std::string(VUZIR_SIP_SCENARIOS) + "/" + name; }
#endif

// A UDP socket bound to a loopback address (127.0.0.1 or ::1) on a port
// the kernel chose; -1 on failure.
inline int BoundUdp(int* port, const char* address = "127.0.0.1") {
  sockaddr_storage a{};
  socklen_t len = 0;
  if (std::strchr(address, ':')) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &v6.sin6_addr);
    len = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(a);
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, address, &v4.sin_addr);
    len = sizeof v4;
  }
  int fd = socket(a.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                        : reinterpret_cast<sockaddr_in&>(a).sin_port);
  return fd;
}

// A UDP port of a loopback address that is free right now (for sipp and
// the far-end tool, which bind the port they are told).
inline int FreeUdpPort(const char* address = "127.0.0.1") {
  int port = 0;
  int fd = BoundUdp(&port, address);
  if (fd >= 0) close(fd);
  return port;
}

// Whether a socket of the kernel's table (/proc/net/udp or udp6) is bound
// to the UDP port.
inline bool UdpTableHasPort(const char* path, int port) {
  std::ifstream table(path);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;  // "0:" and "0100007F:13C4"
    fields >> slot >> local;
    size_t colon = local.rfind(':');
    if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port) return true;
  }
  return false;
}

// Waits (at most `seconds`) until some program has bound the UDP port, on
// an address of either family.
// It reads the kernel's socket tables instead of trying to bind the port:
// a trial bind could take the port from the very program about to bind it.
inline bool WaitUdpBound(int port, int seconds = 30) {
  for (int i = 0; i <= seconds * 20; ++i) {
    if (UdpTableHasPort("/proc/net/udp", port) || UdpTableHasPort("/proc/net/udp6", port)) return true;
    usleep(50000);
  }
  return false;
}

// sipp in a child process; the destructor stops one still running.
class Sipp {
 public:
  // sipp's own address: 127.0.0.1, or ::1 for calls over IPv6.
  explicit Sipp(std::string localIp = "127.0.0.1") : localIp_(std::move(localIp)) {}
  ~Sipp() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Runs "sipp ARGS -m CALLS -nostdin ..." with its screen output in `log`.
  bool Start(std::vector<std::string> args, const std::string& log, int calls = 1) {
    std::vector<std::string> all = {"sipp"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"-m", std::to_string(calls)});
    for (const char* a : {"-nostdin", "-timeout", "40s", "-timeout_error", "-i"}) all.push_back(a);
    all.push_back(localIp_);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    int r = posix_spawnp(&pid_, "sipp", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (r != 0) pid_ = -1;
    return r == 0;
  }
  // sipp's exit status (0: every call passed); -1 when it had to be stopped after `seconds`.
  int Wait(int seconds) {
    for (int i = 0; pid_ > 0 && i < seconds * 10; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(100000);
    }
    return -1;
  }

 private:
  std::string localIp_;
  pid_t pid_ = -1;
};

// Sets a flag after `seconds` unless destroyed first: a script left
// waiting for a call that never comes gets its abort flag and returns.
class Watchdog {
 public:
  Watchdog(TagWakeFlag& flag, int seconds)
      : thread_([this, &flag, seconds] {
          std::unique_lock lock(lock_);
          if (!changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) flag.store(true);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard g(lock_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// Receives RTP and keeps the payload of A-law packets (type 8) in order of arrival.
class RtpSink {
 public:
  explicit RtpSink(const char* address = "127.0.0.1") {
    fd_ = BoundUdp(&port_, address);
    thread_ = std::thread([this] { Run(); });
  }
  ~RtpSink() {
    stop_.store(true);
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  int Port() const { return port_; }
  std::vector<uint8_t> Audio() {
    std::lock_guard g(lock_);
    return audio_;
  }

 private:
  void Run() {
    uint8_t packet[2048];
    while (!stop_.load() && fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = recv(fd_, packet, sizeof packet, 0);
      if (n <= 12 || (packet[1] & 0x7F) != 8) continue;
      std::lock_guard g(lock_);
      audio_.insert(audio_.end(), packet + 12, packet + n);
    }
  }
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<uint8_t> audio_;
  std::thread thread_;
};

// The number of 20 ms frames of A-law that hold a clear tone of `hz`.
inline int ToneFramesIn(const std::vector<uint8_t>& alaw, double hz) {
  return std::max(0, MeasureClearTone(alaw, hz).frames);
}

}  // namespace vz::test
