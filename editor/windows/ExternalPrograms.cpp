/*
 * Runs outside programs for menu commands by handing a command line to the desktop layer with
 * waiting on and a normal window, and binds both Notepad commands to one such run.
 */
#include "editor/windows/ExternalPrograms.h"

#include "editor/windows/MainWindow.h"
#include "platform/desktop/Desktop.h"

void RunAndWait(const QString &commandLine)
{
    platform::StartOptions options;
    options.wait = true;
    options.showWindow = platform::SW_SHOWNORMAL;
    platform::StartDesktopCommandLine(commandLine.toLocal8Bit().toStdString(), options);
}

void installNotepadCommands(MainWindow &form)
{
    const auto runNotepad = [] { RunAndWait(QStringLiteral("notepad.exe")); };
    form.setHandler(QStringLiteral("Command43"), runNotepad);
    form.setHandler(QStringLiteral("Command47"), runNotepad);
}
