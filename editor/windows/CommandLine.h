#pragma once

#include <QString>

class MainWindow;
class SessionJournal;

// The editor's command line: scrivel3 [--help | --version | [--] FILE].
struct CommandLine
{
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString file; // as given; empty: none
    QString error; // Error: what was wrong
};

// Read before the toolkit starts, so --help and --version need no display.
CommandLine parseCommandLine(int argc, char **argv);
QString usageText();
QString versionText();

// Opens the file named on the command line as Open from the File menu does
// (the same refusals and messages); a name that does not exist yet becomes
// the script's name, titled as after Save As, and Save creates it. When the
// journal offers left work, the file waits until that question is answered;
// a restored script is never replaced by it.
void openFromCommandLine(MainWindow &form, SessionJournal *journal, const QString &file);
