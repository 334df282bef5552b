// Throwaway database servers for the tests: each lives in a private
// temporary folder, listens on 127.0.0.1 on a port the kernel chose and is
// stopped (and its folder removed) by the destructor, also when a test fails.
#pragma once
#include <arpa/inet.h>
#include <pwd.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace vz::test {

// A port that was free a moment ago (bound to 0, read back, released).
inline int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// Starts a program in the background, its output into logFile.
inline pid_t StartProgram(const std::vector<std::string>& args, const std::string& logFile) {
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* log = std::fopen(logFile.c_str(), "a");
    if (log) {
      ::dup2(fileno(log), 1);
      ::dup2(fileno(log), 2);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Runs a program to its end, its output into logFile; its exit status, -1
// when it could not run.
inline int RunProgram(const std::string& logFile, const std::vector<std::string>& args) {
  pid_t pid = StartProgram(args, logFile);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits (at most timeout) until something accepts TCP connections on the
// port; false at once when the server process ended (it could not bind the
// port, say), so the caller need not wait out the time-out. An ended server
// is reaped and its pid set to -1, so nobody signals a reused pid later.
inline bool WaitForPort(int port, pid_t* server, std::chrono::seconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(*server, nullptr, WNOHANG) == *server) {
      *server = -1;
      return false;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Stops a child: SIGTERM, then SIGKILL when it does not end within timeout.
inline void StopProgram(pid_t pid, std::chrono::seconds timeout) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// A MariaDB server with a root password and the database "vz".
class MariaDbServer {
 public:
  static constexpr const char* kPassword = "Secret-pw7";

  MariaDbServer() {
    // Temporary tables in a folder of this server's: two servers that set up
    // at once in the shared /tmp remove each other's (test programs run in
    // parallel).
    ::mkdir(Tmp().c_str(), 0700);
    if (RunProgram(dir_ / "install.log", {"mariadb-install-db", "--no-defaults", "--datadir=" + dir_ / "data", "--user=root",
                    "--auth-root-authentication-method=normal", "--skip-test-db",
                    "--skip-name-resolve", "--tmpdir=" + Tmp()}) != 0) {
      return;
    }
    // The port was free a moment ago; another test program starting its
    // own server at the same time can take it first, so try a fresh one.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      port_ = FreePort();
      started = Start();
    }
    if (!started) return;
    ready_ = Sql("ALTER USER 'root'@'localhost' IDENTIFIED BY '" + std::string(kPassword) + "';"
                 "ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '" + std::string(kPassword) + "';"
                 "CREATE DATABASE vz CHARACTER SET utf8mb4;", "") == 0;
  }
  ~MariaDbServer() { Stop(); }

  bool Ready() const { return ready_; }
  int Port() const { return port_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Folder() const { return dir_.Path(); }

  bool Start() {
    pid_ = StartProgram({"mariadbd", "--no-defaults", "--datadir=" + dir_ / "data", "--socket=" + Socket(),
                         "--tmpdir=" + Tmp(), "--port=" + std::to_string(port_), "--bind-address=127.0.0.1", "--user=root",
                         "--skip-log-bin", "--skip-name-resolve", "--innodb-buffer-pool-size=16M",
                         "--max-connections=200"},
                        dir_ / "server.log");
    // Start-up on a loaded machine with sanitizer builds beside it can take
    // far longer than on a quiet one.
    if (WaitForPort(port_, &pid_, std::chrono::seconds(180))) return true;
    Stop();
    return false;
  }
  void Stop() {
    StopProgram(pid_, std::chrono::seconds(30));
    pid_ = -1;
  }
  // Kills the server without warning (a crash), then starts it again.
  bool KillAndRestart() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    return Start();
  }

  // Runs statements with the command-line client as root over the socket;
  // the client's exit status. Output goes to out when given.
  int Sql(const std::string& statements, const std::string& password = kPassword, std::string* out = nullptr) {
    std::string file = dir_ / "out.txt";
    std::vector<std::string> args = {"mariadb", "--no-defaults", "--socket=" + Socket(), "-uroot", "-N", "-B",
                                     "-e", statements};
    if (!password.empty()) args.insert(args.begin() + 4, "-p" + password);
    ::unlink(file.c_str());
    int status = RunProgram(file, args);
    if (out) *out = ReadFile(file);
    return status;
  }

 private:
  std::string Socket() const { return dir_ / "sock"; }
  std::string Tmp() const { return dir_ / "tmp"; }

  TempDir dir_;
  int port_ = -1;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace vz::test

namespace vz::test {

// A PostgreSQL server run by the postgres user (initdb refuses root), with
// password authentication over TCP for the user "vz".
class PostgresServer {
 public:
  static constexpr const char* kPassword = "Pg-secret-5";
  static constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";

  PostgresServer() {
    if (::chown(dir_.Path().c_str(), PostgresUid(), static_cast<gid_t>(-1)) != 0) return;
    std::string pwFile = dir_ / "pw";
    WriteFile(pwFile, std::string(kPassword) + "\n");
    if (::chown(pwFile.c_str(), PostgresUid(), static_cast<gid_t>(-1)) != 0) return;
    if (RunProgram(dir_ / "initdb.log", {"runuser", "-u", "postgres", "--", std::string(kBin) + "initdb", "-D",
                                         dir_ / "data", "-U", "vz", "--pwfile=" + pwFile,
                                         "--auth-local=trust", "--auth-host=scram-sha-256", "-E", "UTF8",
                                         "--locale=C"}) != 0) {
      return;
    }
    port_ = FreePort();
    // The API connects without naming a database: the server's default is the user's own.
    ready_ = Start() && Sql("CREATE DATABASE vz ENCODING 'UTF8';") == 0;
  }
  ~PostgresServer() { Stop("fast"); }

  bool Ready() const { return ready_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

  bool Start() {
    return RunProgram(dir_ / "pg_ctl.log",
                      {"runuser", "-u", "postgres", "--", std::string(kBin) + "pg_ctl", "-D", dir_ / "data", "-o",
                       "-k " + dir_.Path() + " -p " + std::to_string(port_) + " -c listen_addresses=127.0.0.1",
                       "-l", dir_ / "server.log", "-w", "-t", "180", "start"}) == 0;
  }
  // mode "immediate" is a crash: no shutdown checkpoint, connections cut.
  void Stop(const std::string& mode) {
    if (port_ < 0) return;
    RunProgram(dir_ / "pg_ctl.log", {"runuser", "-u", "postgres", "--", std::string(kBin) + "pg_ctl", "-D",
                                     dir_ / "data", "-m", mode, "-w", "stop"});
  }
  // Statements through psql as the superuser over the private socket.
  int Sql(const std::string& statements, const std::string& database = "postgres", std::string* out = nullptr) {
    std::string file = dir_ / "psql.out";
    ::unlink(file.c_str());
    int r = RunProgram(file, {"runuser", "-u", "postgres", "--", std::string(kBin) + "psql", "-h", dir_.Path(),
                              "-p", std::to_string(port_), "-U", "vz", "-d", database, "-v", "ON_ERROR_STOP=1",
                              "-qAt", "-c", statements});
    if (out) *out = ReadFile(file);
    return r;
  }

 private:
  static uid_t PostgresUid() {
    const passwd* pw = ::getpwnam("postgres");
    return pw ? pw->pw_uid : static_cast<uid_t>(-1);
  }

  TempDir dir_;
  int port_ = -1;
  bool ready_ = false;
};

}  // namespace vz::test
