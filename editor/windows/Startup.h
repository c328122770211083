#pragma once

class MainWindow;

// Start-up of the editor: the splash goes up at once, the main window is built
// while it shows, and the splash's timer shows the main window (maximized)
// after one second. The caller owns the returned window.
MainWindow *startEditor();
