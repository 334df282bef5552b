// Runs the far-end tool (vuzir-farend) as the line tests do: a child
// process with the test's runtime directory, its output and exit status.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace vz::test {

struct ToolRun {
  int status = -1;
  std::string output;
};

// Runs the tool with its arguments (already quoted for the shell).
inline ToolRun RunTool(const std::string& runtimeDir, const std::string& args) {
  std::string command = "VUZIR_RUNTIME_DIR='" + runtimeDir + "' '" VUZIR_FAREND_BIN "' " + args + " 2>&1";
  ToolRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace vz::test
