/*
 * Tests the process layer end to end: SplitCommandLine and QuoteArgument against the desktop
 * quoting rules, FindProgram against a controlled PATH, and StartCommandLine, StartProgram and
 * CaptureOutput against real children. Most start checks run CHILD_PROGRAM, which writes each
 * argument as length, colon and text to the file named by its first argument. Record builds the
 * text that file should hold, and ReadWhole or AwaitFile reads the real one. PATH is restored and
 * PLATFORM_CHILD_EXIT unset before their tests end, so later tests see the usual environment.
 */
#include "platform/process/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

#include "TempDir.h"

namespace platform {
namespace {

using test::TempDir;

// A file that cannot be opened reads as an empty string, so a missing record simply fails the
// comparison.
std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What ChildProgram writes for these arguments.
std::string Record(std::initializer_list<std::string> arguments) {
  std::string text;
  // The length comes first, so an empty argument still leaves a line: Record({"ab", ""}) gives
  // "2:ab\n0:\n".
  for (const auto& a : arguments) text += std::to_string(a.size()) + ":" + a + "\n";
  return text;
}

// Waits for a program that was started without waiting to leave its file.
std::string AwaitFile(const std::filesystem::path& file) {
  // Polls up to 2000 times at 10 ms, about 20 seconds, then reads whatever is there; the child
  // renames its finished file into place, so once the file exists it is whole.
  for (int i = 0; i < 2000 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ReadWhole(file);
}

// The cases pin the rules: quotes group words and may start mid-word, and a doubled quote inside
// quotes is one literal quote. Backslashes act only before a quote: 2n of them give n backslashes
// and toggle quoting, 2n+1 give n and a literal quote. The first word, the program name, takes
// backslashes literally, and an unclosed quote runs to the end of the line.
TEST(PlatformProcess, SplitsCommandLinesByTheDesktopRules) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* line;
    Words words;
  } cases[] = {
      {"notepad.exe RegistrationForm", {"notepad.exe", "RegistrationForm"}},
      {"  notepad.exe   a\tb  ", {"notepad.exe", "a", "b"}},
      {"\"/opt/My Wizards/wiz\" -x", {"/opt/My Wizards/wiz", "-x"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog \"\"", {"prog", ""}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"prog \"say \"\"hi\"\"\"", {"prog", "say \"hi\""}},
      {"prog \\\"quoted\\\"", {"prog", "\"quoted\""}},
      {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},           // 2n backslashes + quote
      {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},             // 2n+1 backslashes + quote
      {"prog C:\\dir\\ x", {"prog", "C:\\dir\\", "x"}},    // lone backslashes are literal
      {"C:\\Program\\x.exe arg", {"C:\\Program\\x.exe", "arg"}},
      {"\"C:\\a b\\\" c", {"C:\\a b\\", "c"}},             // no escapes in the program name
      {"prog \"unterminated arg", {"prog", "unterminated arg"}},
      {"prog $(id) ;rm `x`", {"prog", "$(id)", ";rm", "`x`"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitCommandLine(c.line), c.words);
  }
}

TEST(PlatformProcess, QuotedArgumentsSplitBackUnchanged) {
  const std::string arguments[] = {"plain", "", "two words", "tab\there", "say \"hi\"", "end\\",
                                   "sp ace\\", "a\\\\\"b", "\\\\server\\share", "; rm -rf x", "$(id)"};
  std::string line = "prog";
  for (const auto& a : arguments) line += " " + QuoteArgument(a);
  const auto words = SplitCommandLine(line);
  // ASSERT rather than EXPECT, so the indexing below never reads past the end of words.
  ASSERT_EQ(words.size(), std::size(arguments) + 1);
  for (std::size_t i = 0; i < std::size(arguments); ++i) EXPECT_EQ(words[i + 1], arguments[i]);
}

TEST(PlatformProcess, FindsProgramsOnTheSearchPath) {
  TempDir dir;
  const auto tool = dir.Write("bin/tool", "#!/bin/sh\n");
  chmod(tool.c_str(), 0755);
  dir.Write("bin/data", "not a program");
  std::filesystem::create_directories(dir.path() / "bin/folder");
  const std::string oldPath = getenv("PATH");
  // The nonexistent folder comes first, so the lookup must skip a folder it cannot search and go
  // on to the next.
  setenv("PATH", ("/nonexistent:" + (dir.path() / "bin").string()).c_str(), 1);
  EXPECT_EQ(FindProgram("tool"), tool);
  EXPECT_EQ(FindProgram("data"), std::nullopt);    // not executable
  EXPECT_EQ(FindProgram("folder"), std::nullopt);  // not a file
  EXPECT_EQ(FindProgram("missing"), std::nullopt);
  EXPECT_EQ(FindProgram(""), std::nullopt);
  EXPECT_EQ(FindProgram(tool), tool);               // a path is taken as it is
  EXPECT_EQ(FindProgram(dir.path().string() + "/bin/data"), std::nullopt);
  // Restores PATH for the tests that follow.
  setenv("PATH", oldPath.c_str(), 1);
}

// The child gets each argument as one literal word: nothing is expanded,
// split or run, whatever shell characters it holds.
TEST(PlatformProcess, PassesArgumentsLiterallyWithAndWithoutWaiting) {
  TempDir dir;
  const std::string victim = dir.Write("x", "must survive");
  const auto out = dir.path() / "args";
  // If any of this reached a shell, rm would delete the victim file or the redirect would create
  // y; both are checked after each start.
  const std::string tricky = "two words; rm -rf x $(id) `id` && echo | cat > y";
  // Only the program, the output file and the tricky text are quoted here; "$HOME" and * must
  // still reach the child as literal words.
  const std::string line = QuoteArgument(CHILD_PROGRAM) + " " + QuoteArgument(out.string()) + " " +
                           QuoteArgument(tricky) + " plain \"$HOME\" *";

  for (bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "waiting" : "not waiting");
    std::filesystem::remove(out);
    const auto result = StartCommandLine(line, {.wait = wait, .showWindow = SW_SHOWMINIMIZED});
    ASSERT_TRUE(result.started);
    EXPECT_GT(result.pid, 0);
    // With waiting the child has finished, so its file is read at once; without waiting, AwaitFile
    // polls for it.
    if (wait) {
      EXPECT_EQ(result.exitCode, 0);
      ASSERT_TRUE(std::filesystem::exists(out));  // it has ended, so its file is there
    }
    EXPECT_EQ(wait ? ReadWhole(out) : AwaitFile(out), Record({tricky, "plain", "$HOME", "*"}));
    EXPECT_EQ(ReadWhole(victim), "must survive");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "y"));
  }
  // The program not waited for was started through a go-between and is no child of ours.
  errno = 0;
  // With WNOHANG, -1 and ECHILD mean this process has no children left at all: the waited child
  // was reaped and the other one was never ours.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(PlatformProcess, ReportsExitCodesAndFailedStarts) {
  TempDir dir;
  // The child inherits the variable and exits with 3; it is unset right after so later children
  // exit with 0.
  setenv("PLATFORM_CHILD_EXIT", "3", 1);
  auto result = StartProgram(CHILD_PROGRAM, {(dir.path() / "o").string()}, {.wait = true});
  unsetenv("PLATFORM_CHILD_EXIT");
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 3);

  EXPECT_FALSE(StartCommandLine("no-such-program-anywhere arg", {.wait = true}).started);
  EXPECT_FALSE(StartCommandLine("no-such-program-anywhere arg", {}).started);
  EXPECT_FALSE(StartCommandLine("", {}).started);
  // A quoted empty program name fails to start as well.
  EXPECT_FALSE(StartCommandLine("\"\" x", {}).started);
  // Executable but not startable: the failure of the exec itself is reported.
  const auto broken = dir.Write("broken", "#!/nonexistent/interpreter\n");
  chmod(broken.c_str(), 0755);
  EXPECT_FALSE(StartProgram(broken, {}, {.wait = true}).started);
  EXPECT_FALSE(StartProgram(broken, {}, {.wait = false}).started);
}

TEST(PlatformProcess, CapturesOutput) {
  // printf repeats its format for each argument, so the output shows two separate words, with
  // $(id) unexpanded.
  EXPECT_EQ(CaptureOutput("printf", {"%s|", "a b", "$(id)"}), "a b|$(id)|");
  // A program that exits with a failure gives no output at all, the same as one that cannot start.
  EXPECT_EQ(CaptureOutput("false", {}), std::nullopt);
  EXPECT_EQ(CaptureOutput("no-such-program-anywhere", {}), std::nullopt);
}

}  // namespace
}  // namespace platform
