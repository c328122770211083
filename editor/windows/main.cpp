#include "editor/windows/AppIdentity.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/SessionJournal.h"
#include "editor/windows/Startup.h"

#include <QApplication>
#include <memory>

int main(int argc, char **argv)
{
    // The editor ignores its command line; the toolkit does not see it either.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    setEditorIdentity(app);

    // The main window lives until Exit; Exit ends the process whatever else is open.
    std::unique_ptr<MainWindow> form(startEditor());
    // Unsaved work is journaled and offered back at the next start.
    auto *journal = new SessionJournal(*form);
    journal->endOnTerminationSignals();
    return app.exec();
}
