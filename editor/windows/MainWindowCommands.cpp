/*
 * Gathers every editor module's command installer into one call that gives the main window its
 * handlers. Each installer registers handlers on the form by control name through setHandler, and
 * some reach into controls such as RichTextBox1 or a menu item. So this must run after the window
 * has built its controls and before any of them is clicked.
 */
#include "editor/windows/MainWindow.h"

#include "editor/windows/AboutBox.h"
#include "editor/windows/AuthoringCommands.h"
#include "editor/windows/ExternalPrograms.h"
#include "editor/windows/FindWindow.h"
#include "editor/windows/HelpWindow.h"
#include "editor/windows/JotwellWindow.h"
#include "editor/windows/LanguageToolCommands.h"
#include "editor/windows/ModuleLibraryWindow.h"
#include "editor/windows/PerlColouringCommands.h"
#include "editor/windows/PrintPreviewWindow.h"
#include "editor/windows/ScriptFileCommands.h"
#include "editor/windows/ScriptRunCommands.h"
#include "editor/windows/WizardCommands.h"

// Each module of the editor that serves commands of the main window installs
// its handlers here, one call per module.
void installEditorCommands(MainWindow &form)
{
    // installScriptFileCommands creates the shared CommonDialog1 child up front; commonDialog1()
    // would otherwise make it on first use.
    installScriptFileCommands(form);
    installRefreshHighlighting(form);
    installHeaderDialogs(form);
    installSearchCommands(form);
    installPrintCommands(form);
    installHelpCommands(form);
    installNotepadCommands(form);
    installWizardCommands(form);
    installAboutCommands(form);
    installModuleLibraryCommands(form);
    installJotwellCommands(form);
    installTagwellCommands(form);
    installScriptRunCommands(form);
    installPerlColouring(form);
    installLanguageToolCommands(form);
}
