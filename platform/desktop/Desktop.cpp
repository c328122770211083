/*
 * Finds and starts the desktop's helper programs. OpenDocument passes a target to a replaceable
 * opener, which by default is xdg-open run through StartProgram. FindTextEditor asks xdg-mime for
 * the text/plain default, reads that entry's Exec line from the XDG application folders, and falls
 * back to a fixed list on the search path. StartDesktopCommandLine turns the built-in words start,
 * explorer and notepad into these calls and sends anything else to StartProgram. The opener is the
 * only shared state, and openerMutex guards it.
 */
#include "platform/desktop/Desktop.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <sys/stat.h>

namespace platform {
namespace {

// Held only to copy or replace customOpener, never while an opener runs.
std::mutex openerMutex;
// Empty means DefaultOpener is used.
DocumentOpener customOpener;

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Lower(std::string_view s) {
  std::string lower(s);
  // ASCII-only folding: bytes outside A–Z, including those of UTF-8 sequences, stay as they are.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // Example: "  ab \n" gives first 2 and last 3, so substr(2, 2) is "ab".
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool LooksLikeAddress(std::string_view target) {
  // Only the first seven characters are folded, so "MAILTO:x" counts as an address but "x mailto:"
  // does not.
  return target.find("://") != std::string_view::npos || Lower(target.substr(0, 7)) == "mailto:";
}

bool DefaultOpener(const std::string& target) {
  // A file name starting with '-' would be read as an option by the opener.
  std::string argument = target;
  if (!argument.empty() && argument.front() == '-' && !LooksLikeAddress(argument)) argument = "./" + argument;
  return StartProgram("xdg-open", {argument}, {}).started;
}

// Splits an Exec line of a .desktop entry into words, dropping the field
// codes that stand for the files to open.
std::vector<std::string> SplitExec(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    // A '%' in the last position is not a code, and the branches below keep it. Example: prog --x
    // %f gives {"prog", "--x"}.
    if (c == '%' && i + 1 < exec.size()) {
      // %% is a percent sign; %f, %U and the other codes stand for the files.
      if (exec[++i] == '%') {
        word += '%';
        inWord = true;
      }
    } else if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size()) {
        // Inside quotes, a backslash takes the next character literally, so an escaped quote does
        // not close the quoting.
        word += exec[++i];
      } else {
        word += c;
      }
    } else if (c == '"') {
      // Setting inWord here keeps a bare "" as an empty word.
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// The user's folder comes first, then each XDG_DATA_DIRS entry, so a user entry wins over a system
// entry with the same id.
std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> folders;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome != nullptr && *dataHome != '\0') {
    folders.push_back(std::string(dataHome) + "/applications");
  } else if (home != nullptr) {
    folders.push_back(std::string(home) + "/.local/share/applications");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    // Empty entries from a leading or doubled ':' are skipped. When colon is npos the rest is
    // taken whole as the last entry.
    if (colon != 0) folders.push_back(std::string(dirs.substr(0, colon)) + "/applications");
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return folders;
}

// The command of a graphical .desktop entry, if its program is installed.
std::optional<ProgramCommand> CommandOfDesktopEntry(const std::string& id) {
  // Ids containing '/' or ".." are refused, so an id cannot name a file outside the application
  // folders.
  if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos) return std::nullopt;
  for (const auto& folder : ApplicationFolders()) {
    std::ifstream in(folder + "/" + id);
    // A folder without the file is passed over. Once a file opens, its answer is final, even when
    // that answer is nullopt.
    if (!in) continue;
    std::string line, exec;
    bool inEntry = false, terminal = false;
    while (std::getline(in, line)) {
      const auto text = Trim(line);
      if (!text.empty() && text.front() == '[') {
        // Keys count only inside the [Desktop Entry] group. Lines of any other group are skipped
        // until that header appears again.
        inEntry = text == "[Desktop Entry]";
        continue;
      }
      if (!inEntry) continue;
      // The first Exec line wins, while a later Terminal line overrides an earlier one.
      if (text.starts_with("Exec=") && exec.empty()) exec = Trim(text.substr(5));
      if (text.starts_with("Terminal=")) terminal = Lower(Trim(text.substr(9))) == "true";
    }
    if (terminal) return std::nullopt;  // not a window of its own
    auto words = SplitExec(exec);
    if (words.empty()) return std::nullopt;
    // The first word is resolved like any program name; if it is not an executable, the entry
    // gives no command.
    const auto program = FindProgram(words.front());
    if (!program) return std::nullopt;
    // The remaining words become the arguments placed before the file.
    words.erase(words.begin());
    return ProgramCommand{*program, std::move(words)};
  }
  return std::nullopt;
}

}  // namespace

void SetDocumentOpener(DocumentOpener opener) {
  const std::lock_guard lock(openerMutex);
  customOpener = std::move(opener);
}

bool OpenDocument(const std::string& fileOrAddress) {
  DocumentOpener opener;
  {
    const std::lock_guard lock(openerMutex);
    // The opener is copied under the lock and called outside it, so an opener may itself call
    // SetDocumentOpener without deadlocking.
    opener = customOpener;
  }
  return opener ? opener(fileOrAddress) : DefaultOpener(fileOrAddress);
}

std::optional<ProgramCommand> FindTextEditor() {
  // The answer counts only if xdg-mime exits with status 0.
  if (const auto answer = CaptureOutput("xdg-mime", {"query", "default", "text/plain"})) {
    std::string_view ids = Trim(*answer);
    while (!ids.empty()) {  // the answer may list several entries
      // Example: "a.desktop;b.desktop" tries a.desktop first, then b.desktop; the first installed
      // graphical entry wins.
      const auto separator = ids.find_first_of(";\n");
      if (auto command = CommandOfDesktopEntry(std::string(Trim(ids.substr(0, separator))))) return command;
      if (separator == std::string_view::npos) break;
      ids.remove_prefix(separator + 1);
    }
  }
  static constexpr const char* kCommonEditors[] = {
      "gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "pluma", "xed", "featherpad", "leafpad", "geany", "xedit"};
  // Names are tried in list order, and a found editor gets no leading arguments.
  for (const char* name : kCommonEditors)
    if (auto program = FindProgram(name)) return ProgramCommand{*program, {}};
  return std::nullopt;
}

std::optional<std::string> FindSystemInfoProgram() {
  static constexpr const char* kPrograms[] = {"hardinfo2", "hardinfo", "kinfocenter", "sysinfo", "lshw-gtk"};
  for (const char* name : kPrograms)
    if (auto program = FindProgram(name)) return program;
  return std::nullopt;
}

std::optional<std::string> FindFileOnSearchPath(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // Same lookup as FindProgram, except the file need not be executable.
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return IsRegularFile(path) ? std::optional(path) : std::nullopt;
  }
  const char* searchPath = std::getenv("PATH");
  // A PATH that is set but empty yields one empty entry, which is searched as the current folder.
  std::string_view folders = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    std::string candidate = (folder.empty() ? "." : folder) + "/" + std::string(name);
    if (IsRegularFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

StartResult StartDesktopCommandLine(std::string_view commandLine, const StartOptions& options) {
  auto words = SplitCommandLine(commandLine);
  // A line whose first word is empty, such as one starting with "", starts nothing.
  if (words.empty() || words.front().empty()) return {};
  const std::string program = std::move(words.front());
  words.erase(words.begin());
  const std::string verb = Lower(program);
  // The verb is compared after folding, so "START" matches too. Only the first remaining word is
  // opened; any further words are ignored.
  if (verb == "start" || verb == "explorer" || verb == "explorer.exe") {
    if (words.empty()) return {};
    StartResult result;
    // exitCode and pid stay -1; the opener reports only whether it could be started.
    result.started = OpenDocument(words.front());
    return result;
  }
  if (verb == "notepad.exe" || verb == "notepad") {
    // A program with the given name on the search path takes precedence over the text-editor
    // lookup.
    if (FindProgram(program)) return StartProgram(program, words, options);
    const auto editor = FindTextEditor();
    if (!editor) return {};
    auto arguments = editor->arguments;
    // The editor's own arguments come first, followed by the caller's words.
    arguments.insert(arguments.end(), words.begin(), words.end());
    return StartProgram(editor->program, arguments, options);
  }
  return StartProgram(program, words, options);
}

}  // namespace platform
