// The logs of the database back-ends: text files opened for appending, one
// entry "[time] text" per line. Any thread may write; entries never tear.
#pragma once
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vz {

class TagDbLog {
 public:
  // Opens (creating its folder) the file for appending; a log that cannot
  // be opened drops its entries.
  explicit TagDbLog(const std::string& path);
  ~TagDbLog();
  TagDbLog(const TagDbLog&) = delete;
  TagDbLog& operator=(const TagDbLog&) = delete;

  // "[time] text\n".
  void Write(std::string_view text);
  // The text as it is (it carries its own time and line ends).
  void WriteRaw(std::string_view text);
  // The time as it heads the entries.
  static std::string Now();

 private:
  std::mutex lock_;
  FILE* file_ = nullptr;
};

// The log of a back-end named by "%s.log" from a data set's log name.
std::unique_ptr<TagDbLog> OpenNamedDbLog(const std::string& logName);

}  // namespace vz
