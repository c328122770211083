#pragma once
// The desktop's own programs: the document and address opener, a graphical
// text editor, a system-information program, and file look-up on the search
// path. Each finder answers "not found" rather than guessing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/Process.h"

namespace platform {

// Opens a document or an address with the program the desktop associates
// with it; true when the opener could be started. Returns at once.
using DocumentOpener = std::function<bool(const std::string& fileOrAddress)>;

// Replaces the opener (tests do, since nothing may really open there); an
// empty function restores the default, `xdg-open` with the target as its one
// argument.
void SetDocumentOpener(DocumentOpener opener);

// "start FILE", "explorer ADDRESS" and the web browser all come here.
bool OpenDocument(const std::string& fileOrAddress);

// A program and the arguments that go before the file it should open.
struct ProgramCommand {
  std::string program;  // full path
  std::vector<std::string> arguments;
};

// A graphical text editor: the desktop's default for text/plain (asked of
// `xdg-mime`, read from its .desktop entry), else the first of the common
// editors on the search path.
std::optional<ProgramCommand> FindTextEditor();

// A system-information program of the desktop, if one is installed.
std::optional<std::string> FindSystemInfoProgram();

// Any regular file of that name: a name with a '/' is checked as it is, a
// bare name in the folders of PATH.
std::optional<std::string> FindFileOnSearchPath(std::string_view name);

// Starts a command line as the desktop would, with its built-in words:
// "start X" and "explorer X" open X with OpenDocument; "notepad.exe" (or
// "notepad") runs a program of that name on the search path, else the
// text editor of FindTextEditor, with the remaining arguments; anything else
// goes to StartProgram. The openers never wait.
StartResult StartDesktopCommandLine(std::string_view commandLine, const StartOptions& options = {});

}  // namespace platform
