/*
 * Serves the process's metrics over HTTP from the thread that libmicrohttpd starts. The
 * constructor parses the address, registers the process gauges and starts the daemon; from then on
 * the library calls Answer for requests, which renders the metrics afresh and sends them through
 * Reply. The gauges' sampling functions are handed to the metrics registry rather than called
 * here. Failure to parse or to start leaves daemon_ null.
 */
#include "app/MetricsServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <thread>

#include "lines/CpuLoad.h"
#include "platform/Metrics.h"

namespace vz {

namespace {

constexpr char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";

MHD_Result Reply(MHD_Connection* connection, unsigned status, const std::string& body, const char* type) {
  // The library must copy the body, since the caller's string is gone before the response has been
  // sent.
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  MHD_Result queued = MHD_queue_response(connection, status, response);
  // Drops this function's own reference; a queued response is kept alive by the connection until
  // it is sent.
  MHD_destroy_response(response);
  return queued;
}

MHD_Result Answer(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t*, void**) {
  std::string_view m(method);
  // HEAD takes the same path as GET, and the library leaves out the body.
  if (m != MHD_HTTP_METHOD_GET && m != MHD_HTTP_METHOD_HEAD) {
    return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET\n", "text/plain");
  }
  if (std::string_view(url) != "/metrics") return Reply(connection, MHD_HTTP_NOT_FOUND, "Not found: try /metrics\n", "text/plain");
  return Reply(connection, MHD_HTTP_OK, RenderMetrics(), kContentType);
}

double ResidentBytes() {
  // statm: total and resident size in pages.
  std::ifstream statm("/proc/self/statm");
  // An unreadable file leaves resident at 0, so the gauge then shows 0 instead of failing.
  long long total = 0, resident = 0;
  statm >> total >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The share of the machine's CPU time this process leaves unused, 0 to 1.
double CpuHeadroom() {
  // Each core counts as 100 percent: with 4 cores the capacity is 400, and a reading of 100 gives
  // a headroom of 0.75. hardware_concurrency may return 0, hence the lower bound of 1.
  double capacity = 100.0 * std::max(1u, std::thread::hardware_concurrency());
  double headroom = 1.0 - GetCPUPercentage() / capacity;
  // A reading above the capacity would give a negative share, so it is cut to 0.
  return headroom < 0 ? 0 : headroom;
}

}  // namespace

void RegisterProcessMetrics() {
  SampledGauge("process_resident_memory_bytes", "Resident memory size in bytes", ResidentBytes);
  SampledGauge("vuzir_cpu_headroom_ratio", "Share of the machine's CPU time the platform leaves unused (0 to 1)",
               CpuHeadroom);
}

TagMetricsServer::TagMetricsServer(const std::string& address, int port) {
  // addr will point into one of these, so both are declared outside the branches and live until
  // the daemon has been started.
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const sockaddr* addr = nullptr;
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
  if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    addr = reinterpret_cast<const sockaddr*>(&v4);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    addr = reinterpret_cast<const sockaddr*>(&v6);
    flags |= MHD_USE_IPv6;
  } else {
    // Neither form of literal matched. Host names are not looked up, so "localhost" ends here too.
    return;
  }
  RegisterProcessMetrics();
  // A scrape is one small request: a few connections and a short timeout
  // keep a slow or hostile client from tying up the server.
  daemon_ = MHD_start_daemon(flags, static_cast<uint16_t>(port), nullptr, nullptr, &Answer, nullptr,
                             MHD_OPTION_SOCK_ADDR, addr, MHD_OPTION_CONNECTION_LIMIT, 16u,
                             MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
}

TagMetricsServer::~TagMetricsServer() {
  // Stopping waits for the library's thread, so no Answer call is still running afterwards.
  if (daemon_) MHD_stop_daemon(daemon_);
}

}  // namespace vz
