#pragma once

#include "editor/text/ScriptFile.h"
#include "editor/ui/PersistentFileDialog.h"

class MainWindow;

// The main window's file dialog, CommonDialog1, created at its first use.
PersistentFileDialog &commonDialog1(MainWindow &form);

// What Open tells the user when a script file was not read: the file and
// why; nothing (an empty text) for a file that was read or a name that does
// not exist yet, which a later Save may create.
QString unreadableMessage(const QString &path, const FileRead &read);

// Opens the script file at path as Open does: read, it names the script with
// titlePrefix; missing, it names it with newTitlePrefix and leaves the text;
// refused, it says why and changes nothing.
void openScriptFile(MainWindow &form, const QString &path, const QString &titlePrefix, const QString &newTitlePrefix);

// Save: to CurrentFileName, or to a name asked for while the script is untitled.
void SaveScript(MainWindow &form);

// open1, Command2, save1, Command3 and saveas1.
void installScriptFileCommands(MainWindow &form);
