// The metrics endpoint: Prometheus text exposition of the process's metrics
// (platform/Metrics.h) at /metrics over HTTP, served by libmicrohttpd on a
// thread of its own. Created and destroyed by the shell's thread.
#pragma once
#include <string>

struct MHD_Daemon;

namespace vz {

class TagMetricsServer {
 public:
  // Listens on address (IPv4 or IPv6 literal) and port; Running() tells
  // whether it does.
  TagMetricsServer(const std::string& address, int port);
  ~TagMetricsServer();
  TagMetricsServer(const TagMetricsServer&) = delete;
  TagMetricsServer& operator=(const TagMetricsServer&) = delete;

  bool Running() const { return daemon_ != nullptr; }

 private:
  MHD_Daemon* daemon_ = nullptr;
};

// Registers the gauges of the whole process read at each scrape: resident
// memory and CPU headroom. Idempotent.
void RegisterProcessMetrics();

}  // namespace vz
