#pragma once

#include "editor/text/ScriptFile.h"
#include "editor/ui/PersistentFileDialog.h"

class MainWindow;

// The main window's file dialog, CommonDialog1, created at its first use.
PersistentFileDialog &commonDialog1(MainWindow &form);

// What Open tells the user when a script file was not read: why, for a path
// that is no ordinary file or one too large; nothing (an empty text) for a
// missing or unreadable file, whose name a later Save may create.
QString unreadableMessage(const QString &path, const FileRead &read);

// Save: to CurrentFileName, or to a name asked for while the script is untitled.
void SaveScript(MainWindow &form);

// open1, Command2, save1, Command3 and saveas1.
void installScriptFileCommands(MainWindow &form);
