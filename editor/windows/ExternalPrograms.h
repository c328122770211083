#pragma once

#include <QString>

class MainWindow;

// Starts a command line and returns only when its program has ended. The
// window does nothing meanwhile: it neither repaints nor reacts. A program
// that cannot be started returns at once, silently. "notepad.exe" is the
// program of that name on the search path, else the desktop's text editor.
void RunAndWait(const QString &commandLine);

// Command43 and Command47: Run Notepad.
void installNotepadCommands(MainWindow &form);
