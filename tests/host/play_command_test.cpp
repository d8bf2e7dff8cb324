// kvdxi play refuses what it cannot play with one line, before it touches a
// sound system or a display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// An exit code of -1 means that the shell could not be started or did not end normally. No case
// expects it.
struct PlayRun {
  int exitCode = -1;
  std::string err;
};

// kvdxi with `arguments`, standard error captured, no JACK server or display
// reachable (both named for nothing that exists).
PlayRun Kvdxi(const std::vector<std::string>& arguments) {
  std::string command = "env JACK_DEFAULT_SERVER=kv-no-such-server DISPLAY= '" KV_KVDXI_PATH "'";
  // Single quotes keep each argument one word for the shell, so an argument must not contain a
  // single quote itself.
  for (const auto& a : arguments) command += " '" + a + "'";
  // The order matters: standard error is first pointed at the pipe, then standard output is thrown
  // away. The other way round, both would be lost.
  command += " 2>&1 >/dev/null";
  PlayRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 256> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.err.append(buffer.data(), n);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(PlayCommand, RefusesWithOneLine) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
    // A fragment is enough, since the message is searched for anywhere in the output.
    std::string message;
  } cases[] = {
      {"program 95", {"play", "--program", "95"}, 1, "--program 95: no such program (the factory programs are 0 to 94)"},
      {"negative program", {"play", "--program", "-1"}, 1, "--program -1: no such program"},
      {"missing module", {"play", "--module", "/nonexistent/none.so"}, 1, "none.so: cannot load the module"},
      {"both sound systems", {"play", "--jack", "--alsa"}, 2, "excludes"},
      {"scale 3", {"play", "--scale", "3"}, 2, "--scale"},
      {"no JACK server", {"play", "--jack", "--no-gui"}, 1, "no JACK server is running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayRun run = Kvdxi(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // With start position 0, rfind can match only at the very beginning, so this tests the prefix.
    EXPECT_EQ(run.err.rfind("kvdxi: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
