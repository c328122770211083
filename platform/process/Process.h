#pragma once
// Starting programs the way the desktop does, without a shell in between:
// a command line is split into program and arguments by the desktop's
// quoting rules, the program is looked up on the search path, and the
// caller chooses whether to wait for it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

// Show-window requests as the desktop numbers them.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWDEFAULT = 10;

struct StartOptions {
  bool wait = false;               // true: return only when the program has ended
  int showWindow = SW_SHOWNORMAL;  // see StartProgram
};

struct StartResult {
  bool started = false;  // the program was found and is (or was) running
  int exitCode = -1;     // with wait: its exit status, 128 + signal when killed
  pid_t pid = -1;        // the started process
};

// Splits a command line by the desktop's rules: blanks and tabs separate
// arguments; "..." groups, with "" inside quotes for a literal quote;
// backslashes are literal except before a quote (2n backslashes and a quote:
// n backslashes, quote toggles; 2n+1: n backslashes and a literal quote).
// The first word (the program) ends at the next blank, or at the closing
// quote when it starts with one, and has no escapes.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Quotes one argument so that SplitCommandLine gives it back unchanged.
std::string QuoteArgument(std::string_view argument);

// The program's path: a name with a '/' is taken as it is (relative to the
// current directory); a bare name is looked for among the folders of PATH.
// Only executable regular files count.
std::optional<std::string> FindProgram(std::string_view name);

// Starts `program` (looked up as FindProgram does) with `arguments`, each
// passed as one argument exactly as given; no shell is involved. The caller's
// environment and current directory are inherited. A program that is not
// waited for runs on in its own session and is never left as a zombie.
// The show-window request is accepted for every program; Linux desktops offer
// no general way to ask a new program for a minimized window, so it does not
// change how the program starts.
StartResult StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const StartOptions& options = {});

// SplitCommandLine, then StartProgram. An empty command line starts nothing.
StartResult StartCommandLine(std::string_view commandLine, const StartOptions& options = {});

// Runs a program, waits, and returns what it wrote on standard output
// (nothing when it could not be started or failed). Used for desktop queries.
std::optional<std::string> CaptureOutput(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform
