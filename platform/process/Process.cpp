/*
 * Splits command lines, finds programs on PATH and starts them with fork and execve, never through
 * a shell. ExecPlan builds argv before fork. In the child, ExecChild resets signal state and
 * reports a failed exec's errno through a close-on-exec pipe; for Launch, end-of-file on that pipe
 * means exec succeeded. Launch either waits for the program, or forks twice through a short-lived
 * intermediate in a new session so that init adopts the program. CaptureOutput uses the same child
 * path with standard output redirected into a pipe.
 */
#include "platform/process/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment is passed unchanged to every started program.
extern char** environ;

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // The path must be a regular file and executable according to access(), so folders that have
  // execute permission are skipped.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Everything the child needs, prepared before fork: after fork in a
// threaded program only async-signal-safe calls are allowed.
struct ExecPlan {
  std::string path;
  std::vector<std::string> storage;
  // The pointers point into storage, which is filled completely before argv is built.
  std::vector<char*> argv;

  ExecPlan(std::string program, const std::vector<std::string>& arguments) : path(std::move(program)) {
    storage.reserve(arguments.size() + 1);
    // argv[0] is the resolved path, not the name the caller gave.
    storage.push_back(path);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
};

// In the child: undo what the parent may have set for itself (ignored
// SIGPIPE, blocked signals) and run the program; reports errno on `errorFd`.
[[noreturn]] void ExecChild(const ExecPlan& plan, int errorFd, int stdoutFd) {
  sigset_t none;
  sigemptyset(&none);
  // The signal mask and ignored dispositions survive execve, so an inherited SIG_IGN for SIGPIPE
  // would otherwise reach the program.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  // stdoutFd is close-on-exec, but its dup2 copy on descriptor 1 is not, so the program keeps it.
  if (stdoutFd >= 0) dup2(stdoutFd, STDOUT_FILENO);
  execve(plan.path.c_str(), plan.argv.data(), environ);
  // Reached only when execve failed; errno is saved before write can change it.
  const int error = errno;
  if (errorFd >= 0) {
    const ssize_t ignored = write(errorFd, &error, sizeof error);
    static_cast<void>(ignored);
  }
  // _exit rather than exit, so the parent's copied stdio buffers and atexit handlers do not run in
  // the child.
  _exit(127);
}

int WaitFor(pid_t pid) {
  int status = 0;
  // Retries when a signal interrupts the wait; any other error gives -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Example: a program killed by SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads the child's report: 0 when exec succeeded (the pipe closed on exec).
int ReadExecError(int fd) {
  int error = 0;
  ssize_t n;
  while ((n = read(fd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  // End-of-file (n == 0) means every write end closed without a report, which is the success case.
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

StartResult Launch(const ExecPlan& plan, bool wait, int stdoutFd) {
  StartResult result;
  int errorPipe[2];
  // Close-on-exec lets a successful execve close the child's write end, and that is how the parent
  // learns of success.
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return result;

  if (wait) {
    const pid_t pid = fork();
    if (pid < 0) {
      close(errorPipe[0]);
      close(errorPipe[1]);
      return result;
    }
    if (pid == 0) ExecChild(plan, errorPipe[1], stdoutFd);
    // The parent must close its own write end, or the read below would never see end-of-file.
    close(errorPipe[1]);
    const int error = ReadExecError(errorPipe[0]);
    close(errorPipe[0]);
    result.pid = pid;
    result.exitCode = WaitFor(pid);
    // When exec failed, exitCode is 127 from ExecChild and started is false.
    result.started = error == 0;
    return result;
  }

  // Not waited for: an intermediate child starts the program and ends at
  // once, so the program is adopted by init and never becomes our zombie.
  int pidPipe[2];
  if (pipe2(pidPipe, O_CLOEXEC) != 0) {
    close(errorPipe[0]);
    close(errorPipe[1]);
    return result;
  }
  const pid_t middle = fork();
  if (middle == 0) {
    close(errorPipe[0]);
    close(pidPipe[0]);
    setsid();  // the program outlives us and ignores our terminal's signals
    const pid_t pid = fork();
    if (pid == 0) ExecChild(plan, errorPipe[1], stdoutFd);
    // Sends the grandchild's pid to the parent, which has no other way to learn it; the value is
    // -1 if the second fork failed.
    const ssize_t ignored = write(pidPipe[1], &pid, sizeof pid);
    static_cast<void>(ignored);
    _exit(pid < 0 ? 1 : 0);
  }
  // Both write ends must be closed here. The error pipe then reaches end-of-file only after the
  // program has exec'd and the intermediate has exited.
  close(errorPipe[1]);
  close(pidPipe[1]);
  if (middle < 0) {
    close(errorPipe[0]);
    close(pidPipe[0]);
    return result;
  }
  pid_t pid = -1;
  // If the intermediate ends without writing, read returns 0, pid stays -1, and started ends up
  // false.
  while (read(pidPipe[0], &pid, sizeof pid) < 0 && errno == EINTR) {
  }
  close(pidPipe[0]);
  const int error = ReadExecError(errorPipe[0]);
  close(errorPipe[0]);
  // Reaping the intermediate stops it from lingering as a zombie.
  WaitFor(middle);
  result.pid = pid;
  result.started = pid > 0 && error == 0;
  return result;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  // After leading blanks are skipped, an all-blank line gives no words.
  if (i >= line.size()) return words;

  // The program name: quoted up to the next quote, or up to the first blank.
  std::string program;
  // Example: "my prog"x a gives the program "my progx", since characters after the closing quote
  // run on to the next blank. An unclosed quote takes the rest of the line.
  if (line[i] == '"') {
    const auto close = line.find('"', i + 1);
    program = line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
    i = close == std::string_view::npos ? line.size() : close + 1;
  }
  while (i < line.size() && !IsBlank(line[i])) program += line[i++];
  words.push_back(std::move(program));

  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    // Quotes may open and close in the middle of a word, so a"b c"d is the single word ab cd.
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '\\') {
        std::size_t count = 0;
        while (i < line.size() && line[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          // Example: three backslashes then a quote give one backslash and a literal quote; two
          // backslashes give one backslash and toggle quoting.
          word.append(count / 2, '\\');
          if (count % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(count, '\\');
        }
      } else if (line[i] == '"') {
        // Inside quotes, "" gives one literal quote and quoting stays on.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word += line[i++];
      }
    }
    // A word that was just "" is pushed as an empty argument.
    words.push_back(std::move(word));
  }
  return words;
}

std::string QuoteArgument(std::string_view argument) {
  // An argument is left bare only when it is non-empty and has no blanks or quotes; backslashes
  // alone are literal and need no quoting.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) return std::string(argument);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');  // they precede the closing quote
  quoted += '"';
  return quoted;
}

std::optional<std::string> FindProgram(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return IsExecutableFile(path) ? std::optional(path) : std::nullopt;
  }
  const char* searchPath = std::getenv("PATH");
  // An unset PATH uses this default list.
  std::string_view folders = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

StartResult StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const StartOptions& options) {
  const auto path = FindProgram(program);
  // When the program is not found, the result is the default: started false, pid and exitCode -1.
  if (!path) return {};
  const ExecPlan plan(*path, arguments);
  // -1 leaves standard output inherited; showWindow is never read.
  return Launch(plan, options.wait, -1);
}

StartResult StartCommandLine(std::string_view commandLine, const StartOptions& options) {
  auto words = SplitCommandLine(commandLine);
  if (words.empty() || words.front().empty()) return {};
  const std::string program = std::move(words.front());
  words.erase(words.begin());
  return StartProgram(program, words, options);
}

std::optional<std::string> CaptureOutput(const std::string& program, const std::vector<std::string>& arguments) {
  const auto path = FindProgram(program);
  if (!path) return std::nullopt;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const ExecPlan plan(*path, arguments);
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    // No error pipe here, so a failed exec shows up only as exit status 127, which the status
    // check below turns into nullopt.
    ExecChild(plan, -1, out[1]);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  // End-of-file comes only after every holder of the write end, including processes the program
  // started, has closed it.
  while ((n = read(out[0], buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // A nonzero status or a kill by a signal discards whatever text was read.
  if (WaitFor(pid) != 0) return std::nullopt;
  return text;
}

}  // namespace platform
