#pragma once

class MainWindow;

// The main window's commands that serve the authoring aids.

// Command8 "Refresh Syntax Higlighting": the selection turns black, then every
// tag of the main editing surface turns red.
void installRefreshHighlighting(MainWindow &form);

// The "&Script" menu items and the Quick Bar buttons of the header dialogs.
void installHeaderDialogs(MainWindow &form);

// htmlp1: Tagwell.
void installTagwellCommands(MainWindow &form);
