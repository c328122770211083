/*
 * Shows the shipped help and tutorial in one shared read-only window, opens the licence, manual
 * and home page through the desktop, and binds all of these to menu commands. A single HelpWindow
 * sits behind a guarded pointer: showHelpDocument makes it on first use, loads the named document
 * and, when that fails, keeps whatever was loaded before. Messages go through helpHooks, so how
 * they are shown can be replaced. The manual goes to an outside opener first and falls back to the
 * help window when that opener fails.
 */
#include "editor/windows/HelpWindow.h"

#include "editor/text/RichDocumentBox.h"
#include "editor/text/RichTextBox.h"
#include "editor/ui/PlainTextPrint.h"
#include "editor/ui/Twips.h"
#include "editor/windows/Documents.h"
#include "editor/windows/MainWindow.h"
#include "platform/desktop/Desktop.h"
#include "editor/ui/DesignedLayout.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Guarded pointer: it becomes null when the window, which deletes itself on close, is destroyed,
// so the next request makes a new one.
QPointer<HelpWindow> g_help;

void defaultMessage(QWidget *parent, const QString &message)
{
    QMessageBox::information(parent, QCoreApplication::applicationName(), message, QMessageBox::Ok);
}

} // namespace

HelpHooks &helpHooks()
{
    // The default hooks show a plain information box; the other members, such as manualOpener,
    // keep their default initialisers.
    static HelpHooks hooks{defaultMessage};
    return hooks;
}

HelpWindow::HelpWindow(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("Form10"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Scrivel v3.5 Help"));
    setFont(dialogFont());
    announcePlainWindows();
    // Designed size, for when the user restores the window from maximized.
    resize(twips(15015 + 240), twips(10095 + 1000));

    RichTextBox1 = new RichDocumentBox(this);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setFont(RichTextBox::designFont());
    RichTextBox1->document()->setDefaultFont(RichTextBox::designFont());
    RichTextBox1->setAccessibleName(QStringLiteral("Help"));
    RichTextBox1->setReadOnly(true);
    // Documents are read in paragraphs that wrap at the window's edge.
    RichTextBox1->setLineWrapMode(QTextEdit::WidgetWidth);
    RichTextBox1->setTextInteractionFlags(Qt::TextBrowserInteraction);

    Command1 = new QPushButton(QStringLiteral("Close Help"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("Print Help"), this);
    Command2->setObjectName(QStringLiteral("Command2"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(twips(120), twips(120), twips(120), twips(120));
    layout->addWidget(RichTextBox1, 1);
    layout->addLayout(buttons);

    connect(Command1, &QPushButton::clicked, this, &QWidget::close);
    connect(Command2, &QPushButton::clicked, this, [this] { PrintPlainText(*RichTextBox1, this); });

    // A missing help document is reported by the command that asked for a
    // document, not here, so that asking for the tutorial says nothing about it.
    loadDocument(documents::help);
}

bool HelpWindow::loadDocument(const QString &bareName)
{
    // A name found in none of the search folders leaves both the shown document and m_document
    // untouched.
    const QString path = documents::find(bareName);
    if (path.isEmpty())
        return false;
    // A file that cannot be read leaves the field as it was.
    if (!RichTextBox1->loadFile(path))
        return false;
    // Set only after a successful load, so m_document stays empty until some document has actually
    // been shown.
    m_document = bareName;
    return true;
}

HelpWindow *helpWindow()
{
    return g_help.data();
}

void showHelpDocument(MainWindow &form, const QString &bareName)
{
    const bool created = g_help.isNull();
    if (created)
        g_help = new HelpWindow(&form);
    HelpWindow *help = g_help.data();
    if (!help->loadDocument(bareName)) {
        helpHooks().showMessage(&form, helpmessages::missingDocument.arg(bareName));
        // A window that already holds a document stays open on it after the message; for example,
        // a missing tutorial while help is shown keeps the help.
        if (help->documentName().isEmpty()) {
            // Nothing to show at all: no empty window.
            delete help;
            return;
        }
    }
    // The window is shown maximized, raised and activated every time, so an already open window
    // also comes forward.
    help->showMaximized();
    help->raise();
    help->activateWindow();
}

void openOutsideDocument(MainWindow &form, const QString &bareName)
{
    const QString path = documents::find(bareName);
    if (path.isEmpty()) {
        helpHooks().showMessage(&form, helpmessages::missingDocument.arg(bareName));
        return;
    }
    // The path is passed in the file system's encoding, because the desktop call takes bytes.
    if (!platform::OpenDocument(QFile::encodeName(path).toStdString()))
        helpHooks().showMessage(&form, helpmessages::cannotOpen.arg(bareName));
}

void openManual(MainWindow &form)
{
    const QString path = documents::find(documents::manual);
    if (path.isEmpty()) {
        helpHooks().showMessage(&form, helpmessages::missingDocument.arg(documents::manual));
        return;
    }
    // The opener runs under a small shell that reports how it ended, or that
    // it still runs after a few seconds (a viewer in the foreground): the
    // opener itself is never ended with the editor.
    static const QString watch = QStringLiteral(
        "\"$0\" \"$1\" </dev/null >/dev/null 2>&1 & p=$!; i=0; "
        "while kill -0 $p 2>/dev/null; do i=$((i+1)); [ $i -ge 50 ] && exit 0; sleep 0.1; done; wait $p");
    // It is parented to the main window, so it is deleted with that window if still running;
    // otherwise fallBack deletes it later.
    auto *opener = new QProcess(&form);
    opener->setProgram(QStringLiteral("/bin/sh"));
    // After -c and the script come $0, the opener, and $1, the path. The loop checks every 0.1 s
    // and exits 0 after 50 checks, about five seconds; otherwise wait passes on the opener's own
    // exit status.
    opener->setArguments({QStringLiteral("-c"), watch, helpHooks().manualOpener, path});
    QPointer<MainWindow> f(&form);
    // f makes the fallback skip a main window that has since been destroyed; a nonzero code or an
    // abnormal end opens the manual in the help window instead.
    const auto fallBack = [f, opener](bool failed) {
        opener->deleteLater();
        if (failed && f)
            showHelpDocument(*f, documents::manual);
    };
    QObject::connect(opener, &QProcess::finished, opener, [fallBack](int code, QProcess::ExitStatus status) {
        fallBack(status != QProcess::NormalExit || code != 0);
    });
    // Only FailedToStart falls back here, since in that case finished is never emitted.
    QObject::connect(opener, &QProcess::errorOccurred, opener, [fallBack](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            fallBack(true);
    });
    opener->start();
}

void installHelpCommands(MainWindow &form)
{
    MainWindow *f = &form;
    // Both help commands show the same document in the one shared window.
    form.setHandler(QStringLiteral("help2"), [f] { showHelpDocument(*f, documents::help); });
    form.setHandler(QStringLiteral("Command50"), [f] { showHelpDocument(*f, documents::help); });
    form.setHandler(QStringLiteral("tutorial"), [f] { showHelpDocument(*f, documents::tutorial); });
    form.setHandler(QStringLiteral("Command46"), [f] { openManual(*f); });
    form.setHandler(QStringLiteral("licens1"), [f] { openOutsideDocument(*f, documents::license); });
    // The home page is a web address handed to the desktop as it is; a refusal is reported with
    // that address.
    form.setHandler(QStringLiteral("homepage1"), [f] {
        const QString page = documents::homePage();
        if (!platform::OpenDocument(page.toStdString()))
            helpHooks().showMessage(f, helpmessages::cannotOpen.arg(page));
    });
}
