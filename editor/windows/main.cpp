#include "editor/windows/AppIdentity.h"
#include "editor/windows/CommandLine.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/SessionJournal.h"
#include "editor/windows/Startup.h"

#include <QApplication>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    // The one file to open, or a question answered without a window.
    const CommandLine cl = parseCommandLine(argc, argv);
    switch (cl.action) {
    case CommandLine::Action::Help:
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "scrivel3: %s\n%s", cl.error.toLocal8Bit().constData(), usageText().toLocal8Bit().constData());
        return 2;
    case CommandLine::Action::Run:
        break;
    }

    // The toolkit does not see the command line: a file named like one of
    // its options is still a file.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    setEditorIdentity(app);

    // The main window lives until Exit; Exit ends the process whatever else is open.
    std::unique_ptr<MainWindow> form(startEditor());
    // Unsaved work is journaled and offered back at the next start.
    auto *journal = new SessionJournal(*form);
    journal->endOnTerminationSignals();
    if (!cl.file.isEmpty())
        openFromCommandLine(*form, journal, cl.file);
    return app.exec();
}
