#pragma once

#include "editor/tools/ScriptSource.h"

class MainWindow;
class ScriptRunner;

// The script on the main surface as Perl should see it: its text with the
// file's line ends, its name and its folder (none while untitled).
ScriptSource currentScript(MainWindow &form);

// The one runner of the main window's script, made on first use.
ScriptRunner &scriptRunner(MainWindow &form);

// syntax1 (Check Syntax) and runcgi1 (Run as CGI...).
void installScriptRunCommands(MainWindow &form);
