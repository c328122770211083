#pragma once

#include "editor/tools/LanguageTools.h"

class MainWindow;
class RichTextBox;

// The runner of the language tools of the main window, made at its first use.
LanguageToolRunner &languageToolRunner(MainWindow &form);

// Check HTML of a page: the main surface, or Tagwell's. The rows go to the
// Check Syntax window and point into that page.
void checkHtml(MainWindow &form, RichTextBox &page);

// tidy1 (Tidy Script), critic1 (Critique Script...) and checkhtml1 (Check HTML).
void installLanguageToolCommands(MainWindow &form);
