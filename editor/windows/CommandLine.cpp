/*
 * Turns the program's arguments into one action and at most one file name, then opens that file
 * either at once or, while the session journal is still offering left work, once that offer is
 * finished. openFromCommandLine decides when, and openNow refuses to open anything while a
 * restored script is unsaved.
 */
#include "editor/windows/CommandLine.h"

#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptFileCommands.h"
#include "editor/windows/SessionJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

CommandLine parseCommandLine(int argc, char **argv)
{
    CommandLine cl;
    // Options are recognised only until a bare "--"; after it every argument, even one starting
    // with '-', is taken as the file name.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && (arg == QLatin1String("--help") || arg == QLatin1String("-h"))) {
            cl.action = CommandLine::Action::Help;
            return cl;
        } else if (options && arg == QLatin1String("--version")) {
            cl.action = CommandLine::Action::Version;
            return cl;
        } else if (options && arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            cl.action = CommandLine::Action::Error;
            cl.error = QStringLiteral("unknown option \"%1\"").arg(arg);
            return cl;
        } else if (!cl.file.isEmpty()) {
            cl.action = CommandLine::Action::Error;
            cl.error = QStringLiteral("one file at a time: \"%1\" and \"%2\"").arg(cl.file, arg);
            return cl;
        } else {
            cl.file = arg;
        }
    }
    return cl;
}

QString usageText()
{
    return QStringLiteral("Usage: scrivel3 [FILE]\n"
                          "Edit Perl and CGI scripts and HTML pages.\n"
                          "\n"
                          "  FILE       the script to open; a name that does not exist yet is created by Save\n"
                          "  --help     show this text and exit\n"
                          "  --version  show the version and exit\n");
}

QString versionText()
{
    return QStringLiteral("scrivel3 (Scrivel 3.5) 3.5.0\n");
}

namespace {

void openNow(MainWindow &form, SessionJournal *journal, const QString &file)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    if (journal && journal->restoredScript()) {
        commonDialog1(form).report(
            QStringLiteral("The file \"%1\" was not opened: the script put back from the journal is not saved yet.\n\n"
                           "Save it, then open the file.")
                .arg(QDir::toNativeSeparators(path)));
        return;
    }
    openScriptFile(form, path, titles::open35, titles::open30);
}

} // namespace

void openFromCommandLine(MainWindow &form, SessionJournal *journal, const QString &file)
{
    // Without a journal, or once its offer is done, nothing is pending, so the file opens
    // immediately.
    if (!journal || journal->offerState() == SessionJournal::Offer::Done) {
        openNow(form, journal, file);
        return;
    }
    QPointer<MainWindow> target(&form);
    // The helper object is owned by the journal and deleted inside the slot, which drops the
    // connection, so only the first offerFinished opens the file; target turns null if the main
    // window is destroyed before then.
    auto *once = new QObject(journal);
    QObject::connect(journal, &SessionJournal::offerFinished, once, [target, journal, file, once] {
        delete once;
        if (target)
            openNow(*target, journal, file);
    });
}
