#pragma once

class QApplication;

// Title "Scrivel 3.5" and version 3.5.0 on the application object, where the
// splash, the about box and the message boxes read them.
void setEditorIdentity(QApplication &app);
