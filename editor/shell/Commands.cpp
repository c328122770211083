#include "Form1.h"
#include "Form8.h"
#include "Form7.h"
#include "Form10.h"
#include "Notepad.h"
#include "Wizards.h"
#include "frmAbout.h"
#include "Form9.h"
#include "ScriptFiles.h"
#include "SearchForm.h"
#include "editor/authoring/Tagwell.h"
#include "editor/authoring/HeaderDialogs.h"
#include "editor/authoring/RefreshHighlighting.h"

// Each module of the editor that serves commands of the main window installs
// its handlers here, one call per module.
void installEditorCommands(Form1 &form)
{
    (void)form;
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
}
