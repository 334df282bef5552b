// The example installation examples/webpage, run by `vuzir --headless` on
// a free port, serves its template page to curl.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/PlatformProcess.h"
#include "support/CommandOutput.h"
#include "support/Loopback.h"

namespace vz::test {
namespace {

TEST(WebPageExample, ServesTheTemplateWithQueryFormAndCookie) {
  TempDir dir;
  const std::string example = std::string(VUZIR_SOURCE_DIR) + "/examples/webpage/";
  int port = FreePort();
  // Work on copies, so the example itself stays unchanged; serve.nvs is handled separately because
  // its port must be replaced.
  for (const char* name : {"VuZirRun.cfg", "hello.tsp"}) std::filesystem::copy_file(example + name, dir / name);
  std::string script = ReadFile(example + "serve.nvs");
  size_t at = script.find("port = 8080;");
  ASSERT_NE(at, std::string::npos);
  // 12 is the length of "port = 8080;", so the search text and this count have to change together.
  script.replace(at, 12, "port = " + std::to_string(port) + ";");
  WriteFile(dir / "serve.nvs", script);

  Platform vuzir(dir.Path(), dir / "rt", {"--headless", "--workdir", dir.Path()});
  ASSERT_TRUE(vuzir.spawned());
  // The single quotes keep a shell from treating "&" as the end of the command.
  std::string url = "'http://127.0.0.1:" + std::to_string(port) + "/?name=Ann&x=1'";
  // The server may not be listening yet; curl retries refused connections up to 15 times, a second
  // apart.
  std::string curl = "curl -s -S --max-time 30 --retry 15 --retry-connrefused --retry-delay 1 ";
  std::string get = CommandOutput(curl + "-b 'x=1; flavour=mint' " + url);
  EXPECT_EQ(get,
            "<html><head><title>VuZir</title></head><body>\n<h1>Hello, Ann!</h1>\n"
            "<p>Line 0 answered your GET request.</p>\n<p>Your cookie tastes of mint.</p>\n</body></html>\n");
  // "-d" makes curl send a POST with a form body. No cookie goes along, so the cookie paragraph
  // must be missing and "</body>" follows directly.
  std::string post = CommandOutput(curl + "-d name=Bo 'http://127.0.0.1:" + std::to_string(port) + "/'");
  EXPECT_NE(post.find("<h1>Hello, Bo!</h1>\n<p>Line 0 answered your POST request.</p>\n</body>"), std::string::npos)
      << post;
  // SIGTERM must lead to an orderly exit with status 0.
  vuzir.Signal(SIGTERM);
  EXPECT_EQ(vuzir.Wait(60), 0) << vuzir.Err();
}

}  // namespace
}  // namespace vz::test
