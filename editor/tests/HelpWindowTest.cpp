// The help window and the documents around it: which document each command
// shows or opens, where documents are found, what a missing one says, Print
// Help, and the shipped documents themselves.
#include "editor/text/RichDocumentBox.h"
#include "editor/text/RichTextBox.h"
#include "editor/text/RtfReader.h"
#include "editor/ui/PlainTextPrint.h"
#include "editor/windows/AppIdentity.h"
#include "editor/windows/Documents.h"
#include "editor/windows/HelpWindow.h"
#include "editor/windows/MainWindow.h"
#include "platform/desktop/Desktop.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using testfiles::readAll;
using testfiles::writeFile;

// Delivers only the pending DeferredDelete events, so a window scheduled for deletion with
// deleteLater is really destroyed before helpWindow() is checked again.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs each test in an empty current directory, with an empty "installed"
// folder, a recorded message box and a recorded desktop opener.
class HelpTest : public ::testing::Test
{
protected:
    // The old directory is saved before switching, so TearDown can put it back. The message hook
    // and the desktop opener record into members instead of showing a box or launching a program.
    // The opener returns openerWorks, so a test can make it fail.
    void SetUp() override
    {
        setEditorIdentity(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        // Each temporary directory must exist before the current directory moves into cwd. A
        // failed assertion here stops the test before any shared setting is changed.
        ASSERT_TRUE(cwd.isValid() && installed.isValid());
        oldCwd = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        documents::setInstalledFolders({installed.path()});
        helpHooks().showMessage = [this](QWidget *, const QString &m) { messages << m; };
        platform::SetDocumentOpener([this](const std::string &target) {
            opened.push_back(target);
            return openerWorks;
        });
    }
    // Deletes a help window that is still open, so the next test starts with helpWindow() null. It
    // then restores every global that SetUp changed.
    void TearDown() override
    {
        if (HelpWindow *help = helpWindow())
            delete help;
        QDir::setCurrent(oldCwd);
        documents::setInstalledFolders({});
        // The braces give showMessage a no-op; every other HelpHooks member is value-initialized.
        helpHooks() = HelpHooks{[](QWidget *, const QString &) {}};
        platform::SetDocumentOpener({});
    }
    // Drives a menu item or button by its control name (for example "help2" or "Command50")
    // through MainWindow::run.
    void run(const char *control) { form.run(QString::fromLatin1(control)); }
    // Returns an empty string when no help window exists, so checks need no separate null test.
    QString shownText() const { return helpWindow() ? helpWindow()->RichTextBox1->text() : QString(); }

    // The current directory while a test runs; documents::find looks here before the installed
    // folder.
    QTemporaryDir cwd;
    QTemporaryDir installed;
    QString oldCwd;
    MainWindow form;
    QStringList messages;
    // Each target handed to the desktop opener, in call order.
    std::vector<std::string> opened;
    bool openerWorks = true;
};

// A bold word and a \par give two paragraphs. The shown text is expected as "Help for the
// editor\r\nsecond line", so formatting is dropped and paragraphs are joined with CRLF.
const QByteArray kHelpRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0{\\b Help} for the editor\\par second line}";
const QByteArray kTutorialRtf = "{\\rtf1\\ansi Perl {\\i tutorial} text}";

TEST_F(HelpTest, HelpThenTutorialReuseOneMaximizedWindow)
{
    // Both documents sit in the current directory, which is searched first.
    writeFile(cwd.filePath(QStringLiteral("scrivel3.rtf")), kHelpRtf);
    writeFile(cwd.filePath(QStringLiteral("tutorial.rtf")), kTutorialRtf);

    // Through the menu items themselves.
    form.menuItem(QStringLiteral("help2"))->trigger();
    HelpWindow *help = helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Scrivel v3.5 Help"));
    EXPECT_TRUE(help->isVisible());
    // The window opens maximized, and the tutorial below keeps that state when it reuses the
    // window.
    EXPECT_TRUE(help->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(shownText(), QStringLiteral("Help for the editor\r\nsecond line"));
    EXPECT_EQ(help->Command1->text(), QStringLiteral("Close Help"));
    EXPECT_EQ(help->Command2->text(), QStringLiteral("Print Help"));

    // The tutorial replaces the text in the same window object instead of creating a second
    // window.
    form.menuItem(QStringLiteral("tutorial"))->trigger();
    EXPECT_EQ(helpWindow(), help);
    EXPECT_EQ(shownText(), QStringLiteral("Perl tutorial text"));
    EXPECT_TRUE(help->windowState() & Qt::WindowMaximized);

    // Command50 shows the help document again in the same window.
    run("Command50");
    EXPECT_EQ(helpWindow(), help);
    EXPECT_EQ(shownText(), QStringLiteral("Help for the editor\r\nsecond line"));

    // Close Help discards the window; the tutorial then opens in a new one.
    help->Command1->click();
    // The window is only scheduled for deletion, so deferred deletes must run before helpWindow()
    // can report null.
    flushDeletes();
    EXPECT_EQ(helpWindow(), nullptr);
    run("tutorial");
    ASSERT_NE(helpWindow(), nullptr);
    EXPECT_EQ(shownText(), QStringLiteral("Perl tutorial text"));
    // On failure, the recorded messages are printed joined with '|'.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(HelpTest, DocumentsAreFoundInTheCurrentDirectoryFirstThenInstalled)
{
    // Only the installed folder holds scrivel3.rtf, so the lookup has to fall back to it.
    writeFile(installed.filePath(QStringLiteral("scrivel3.rtf")), "{\\rtf1 installed help}");
    writeFile(installed.filePath(QStringLiteral("license.txt")), "licence");
    // find returns the full path inside the installed folder, not the bare name.
    EXPECT_EQ(documents::find(QStringLiteral("scrivel3.rtf")), installed.filePath(QStringLiteral("scrivel3.rtf")));
    run("help2");
    EXPECT_EQ(shownText(), QStringLiteral("installed help"));

    // Once a copy exists in the current directory, it is preferred even though the installed copy
    // is still there.
    writeFile(cwd.filePath(QStringLiteral("scrivel3.rtf")), "{\\rtf1 local help}");
    run("help2");
    EXPECT_EQ(shownText(), QStringLiteral("local help"));

    // Only bare names are looked up.
    EXPECT_EQ(documents::find(QStringLiteral("../scrivel3.rtf")), QString());
    EXPECT_EQ(documents::find(QStringLiteral("missing.rtf")), QString());
}

TEST_F(HelpTest, MissingDocumentIsReportedAndNoEmptyWindowShows)
{
    // With the document nowhere, no window is created and exactly one message names the file
    // through the missingDocument pattern's %1.
    run("help2");
    EXPECT_EQ(helpWindow(), nullptr);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0), helpmessages::missingDocument.arg(QStringLiteral("scrivel3.rtf")));

    // The tutorial alone: the window shows it, and nothing is said about the
    // help document that the new window could not load first.
    messages.clear();
    // Only the tutorial exists. A new window opens with it, and no message is recorded for the
    // absent help document.
    writeFile(cwd.filePath(QStringLiteral("tutorial.rtf")), kTutorialRtf);
    run("tutorial");
    ASSERT_NE(helpWindow(), nullptr);
    EXPECT_EQ(shownText(), QStringLiteral("Perl tutorial text"));
    EXPECT_TRUE(messages.isEmpty());

    // A missing document in an open window leaves what it showed.
    QFile::remove(cwd.filePath(QStringLiteral("tutorial.rtf")));
    // The window stays open with its old text, and the missing tutorial produces exactly one
    // message.
    run("tutorial");
    EXPECT_EQ(shownText(), QStringLiteral("Perl tutorial text"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0), helpmessages::missingDocument.arg(QStringLiteral("tutorial.rtf")));
}

TEST_F(HelpTest, OutsideDocumentsGoToTheDesktopOpener)
{
    writeFile(installed.filePath(QStringLiteral("license.txt")), "licence");

    // Neither command creates a help window; each hands one target to the desktop opener, in
    // order.
    run("licens1");
    run("homepage1");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(QString::fromStdString(opened[0]), installed.filePath(QStringLiteral("license.txt")));
    // The homepage target is makerSite() with a trailing slash added.
    EXPECT_EQ(QString::fromStdString(opened[1]), documents::makerSite() + QLatin1Char('/'));
    EXPECT_EQ(helpWindow(), nullptr);
    EXPECT_TRUE(messages.isEmpty());

    // The default site lies under the reserved .example domain.
    EXPECT_TRUE(documents::makerSite().endsWith(QStringLiteral(".example"))) << documents::makerSite().toStdString();

    // An opener that cannot start is reported.
    openerWorks = false;
    run("licens1");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0), helpmessages::cannotOpen.arg(QStringLiteral("license.txt")));
}

// "Help on Scrivel" starts the desktop's opener with the manual (a real
// process here, a script standing in for xdg-open); where the opener fails
// or is missing, the manual shows in the help window instead.
TEST_F(HelpTest, HelpOnScrivelFallsBackToTheHelpWindow)
{
    // The manual is named .doc but holds rich text; the fallback window shows its plain text, "The
    // manual".
    writeFile(cwd.filePath(QStringLiteral("scrivel3.doc")), "{\\rtf1 The manual}");
    const QString log = cwd.filePath(QStringLiteral("opened.log"));
    // script is the opener program's contents (empty means no program at the path). helpWindow
    // says whether the fallback window is expected.
    struct Case
    {
        const char *what;
        QByteArray script; // empty: no such program
        bool helpWindow;
    };
    const Case cases[] = {
        {"the opener opens it", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.log\"\n", false},
        {"no program for the type", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.log\"\nexit 3\n", true},
        {"no opener at all", QByteArray(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's window, so the null check right after Command46 belongs to
        // this case alone.
        if (HelpWindow *help = helpWindow())
            delete help;
        // The old log is removed, so the waits below see only this case's write.
        QFile::remove(log);
        const QString opener = cwd.filePath(QStringLiteral("opener"));
        QFile::remove(opener);
        // The script is written with the extra true flag, because it is run as a program.
        if (!c.script.isEmpty())
            writeFile(opener, c.script, true);
        helpHooks().manualOpener = opener;
        run("Command46");
        // The opener is not waited for: the window answers at once.
        EXPECT_EQ(helpWindow(), nullptr);
        if (c.helpWindow) {
            // The fallback arrives asynchronously after the opener has exited or failed to start,
            // so the test waits up to 15 seconds for it.
            ASSERT_TRUE(QTest::qWaitFor([] { return helpWindow() != nullptr; }, 15000));
            EXPECT_EQ(shownText(), QStringLiteral("The manual"));
            EXPECT_TRUE(helpWindow()->isMaximized());
        } else {
            // After the log appears, 300 ms more gives a wrongly triggered fallback time to show
            // before the window check.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(log); }, 15000));
            QTest::qWait(300);
            EXPECT_EQ(helpWindow(), nullptr);
        }
        // Even the failing opener must have received the manual's full path, encoded as a file
        // name.
        if (!c.script.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(log); }, 15000));
            EXPECT_EQ(readAll(log), QFile::encodeName(cwd.filePath(QStringLiteral("scrivel3.doc"))));
        }
    }
    helpHooks().manualOpener = QStringLiteral("xdg-open");
    // None of the three cases records a message, so falling back to the help window is silent.
    EXPECT_TRUE(messages.isEmpty());

    // A missing manual is reported; nothing is started.
    QFile::remove(cwd.filePath(QStringLiteral("scrivel3.doc")));
    // With the manual gone, the missing document is reported instead of anything being opened or
    // shown.
    run("Command46");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0), helpmessages::missingDocument.arg(QStringLiteral("scrivel3.doc")));
}

TEST_F(HelpTest, PrintHelpPrintsThePlainTextOfTheShownDocument)
{
    writeFile(cwd.filePath(QStringLiteral("scrivel3.rtf")), kHelpRtf);
    writeFile(cwd.filePath(QStringLiteral("tutorial.rtf")), kTutorialRtf);
    const QString pdf = cwd.filePath(QStringLiteral("help.pdf"));
    // The hooks are copied, so they can be restored right after printing, before any assertion can
    // stop the test.
    const PlainTextPrintHooks saved = plainTextPrintHooks();
    // The printer writes a PDF to a known path, so the printed text can be read back.
    plainTextPrintHooks().makePrinter = [pdf] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    };
    plainTextPrintHooks().showMessage = [this](QWidget *, const QString &m) { messages << m; };

    // Help first, then the tutorial, so the window shows the tutorial when Print Help is clicked.
    run("help2");
    run("tutorial");
    ASSERT_NE(helpWindow(), nullptr);
    helpWindow()->Command2->click();
    plainTextPrintHooks() = saved;

    QProcess pdftotext;
    // pdftotext must be installed. With "-" as its output, the text goes to standard output, and
    // -layout keeps line positions.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const QString printed = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Perl tutorial text"))) << printed.toStdString();
    // Only the shown document is printed: no rich-text control words and nothing of the help
    // document shown earlier.
    EXPECT_FALSE(printed.contains(QStringLiteral("rtf")));
    EXPECT_FALSE(printed.contains(QStringLiteral("Help for the editor")));
    EXPECT_TRUE(messages.isEmpty());
}

// The help field lays paragraphs out as the document sets them: a bullet's
// text and its wrapped lines start at the left indent with the bullet
// hanging before it, a centred title is centred, and space before and after
// a paragraph keeps it apart from its neighbours.
TEST_F(HelpTest, HelpFieldShowsParagraphLayout)
{
    // In twips, 15 to a pixel: \sa120 is 8 px, \li480 is 32 px, \fi-240 moves the first line back
    // 16 px, \sb240 is 16 px and \li720 is 48 px. \fs22 is in half-points.
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs22"
                     "\\pard\\qc\\sa120 Title\\par"
                     "\\pard\\fi-240\\li480 \\bullet\\tab";
    // Sixty repetitions make the bullet paragraph wrap to at least three lines at any width above
    // 300.
    for (int i = 0; i < 60; ++i)
        rtf += " bullet words wrap";
    rtf += "\\par\\pard\\sb240\\li720 indented\\par\\pard\\qr right\\par}";
    writeFile(cwd.filePath(QStringLiteral("scrivel3.rtf")), rtf);
    run("help2");
    HelpWindow *help = helpWindow();
    ASSERT_NE(help, nullptr);
    // Resizing and processing events give the document its real text width before it is measured.
    help->resize(700, 500);
    QCoreApplication::processEvents();
    QTextDocument *doc = help->RichTextBox1->document();
    // Asking for the document size forces every block to be laid out.
    doc->documentLayout()->documentSize(); // everything laid out
    ASSERT_GE(doc->blockCount(), 4);
    const qreal width = doc->textWidth();
    ASSERT_GT(width, 300);

    const QTextBlock title = doc->findBlockByNumber(0);
    const QTextLine titleLine = title.layout()->lineAt(0);
    // The line's x plus the first cursor position gives where the text begins. Centred means the
    // gaps on both sides are equal, within 8 px.
    const qreal titleLeft = titleLine.x() + titleLine.cursorToX(0);
    EXPECT_NEAR(titleLeft, (width - titleLine.naturalTextWidth()) / 2, 8);

    const QTextBlock bullet = doc->findBlockByNumber(1);
    QTextLayout *layout = bullet.layout();
    ASSERT_GE(layout->lineCount(), 3) << "the bullet text must wrap";
    const QTextLine first = layout->lineAt(0);
    const qreal bulletX = first.cursorToX(0);
    // Position 2 follows the bullet character and its tab.
    const qreal textX = first.cursorToX(2); // behind the bullet and its tab
    EXPECT_NEAR(bulletX, 16, 1);            // \fi-240 from \li480: 32 - 16 pixels
    EXPECT_NEAR(textX, 32, 1);
    // Every wrapped line starts where the first line's text starts, so the bullet hangs to the
    // left alone.
    for (int i = 1; i < layout->lineCount(); ++i)
        EXPECT_NEAR(layout->lineAt(i).cursorToX(layout->lineAt(i).textStart()), textX, 1) << "line " << i;

    // Space after the title and before the indented paragraph.
    const QRectF titleRect = doc->documentLayout()->blockBoundingRect(title);
    const QRectF bulletRect = doc->documentLayout()->blockBoundingRect(bullet);
    const QTextBlock indented = doc->findBlockByNumber(2);
    const QRectF indentedRect = doc->documentLayout()->blockBoundingRect(indented);
    // The gap from the end of the title's text to the top of the bullet block must be at least the
    // 8 px of \sa120, less half a pixel of rounding.
    EXPECT_GE(bulletRect.top() - (titleRect.top() + title.layout()->boundingRect().height()), 8 - 0.5);
    // The layout's y offset is added, because space before a paragraph can sit inside its own
    // block rectangle.
    EXPECT_GE(indentedRect.top() + indented.layout()->position().y() - bulletRect.bottom(), 16 - 0.5);
    EXPECT_NEAR(indented.layout()->lineAt(0).cursorToX(0), 48, 1);

    const QTextBlock right = doc->findBlockByNumber(3);
    const QTextLine rightLine = right.layout()->lineAt(0);
    // A right-aligned line ends at the text width, within 8 px.
    EXPECT_NEAR(rightLine.cursorToX(0) + rightLine.naturalTextWidth(), width, 8);

    // The plain text is unchanged by the layout.
    EXPECT_TRUE(shownText().startsWith(QStringLiteral("Title\r\n\u2022\tbullet words wrap")));
}

// The shipped documents, read from the source tree.

QString shippedText(const QString &name)
{
    // The path comes from the SCRIVEL3_SOURCE_DOCS macro. A failed open is recorded as a failure
    // but the function continues, so the caller receives empty text.
    QFile f(QStringLiteral(SCRIVEL3_SOURCE_DOCS "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray data = f.readAll();
    QTextDocument doc;
    EXPECT_TRUE(readRtf(data, doc)) << name.toStdString() << " is not rich text";
    return doc.toPlainText();
}

QString withoutMnemonic(QString caption)
{
    // A doubled "&&" is parked as \x01 while single mnemonic ampersands are removed, then restored
    // as one '&'. "Save && &Quit" becomes "Save \x01 &Quit", then "Save \x01 Quit", then "Save &
    // Quit".
    return caption.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&'));
}

// The help explains every menu item with its shortcut and every button of
// the main window.
TEST(ShippedDocuments, HelpCoversEveryControlOfTheMainWindow)
{
    const QString help = shippedText(QStringLiteral("scrivel3.rtf"));
    // A minimum length stops an almost empty document from passing the checks below by accident.
    ASSERT_GT(help.size(), 5000);
    MainWindow form;
    QStringList missing;
    for (const QAction *action : form.findChildren<QAction *>()) {
        // Actions without an object name, and separators, have no entry of their own to look for.
        if (action->objectName().isEmpty() || action->isSeparator())
            continue;
        const QString caption = withoutMnemonic(action->text());
        if (!help.contains(caption))
            missing << QStringLiteral("menu item ") + caption;
        // A shortcut must appear in its portable text form, such as "Ctrl+S".
        const QString keys = action->shortcut().toString(QKeySequence::PortableText);
        if (!keys.isEmpty() && !help.contains(keys))
            missing << QStringLiteral("shortcut ") + keys;
    }
    for (const QAbstractButton *button : form.findChildren<QAbstractButton *>()) {
        // Only buttons named Command… count; other buttons inside the window are skipped.
        if (!button->objectName().startsWith(QLatin1String("Command")))
            continue;
        const QString caption = withoutMnemonic(button->text());
        if (!caption.isEmpty() && !help.contains(caption))
            missing << QStringLiteral("button ") + caption;
        // A button without a caption is matched by its tooltip instead.
        if (!button->toolTip().isEmpty() && caption.isEmpty() && !help.contains(button->toolTip()))
            missing << QStringLiteral("tool button ") + button->toolTip();
    }
    // The other windows, by caption.
    for (const char *window : {"Search...", "Print Preview", "Scrivel v3.5 Help", "Module Library", "Jotwell",
                               "Tagwell", "About Scrivel 3.5", "Insert Perl Header", "Insert HTML Header",
                               "Comments", "Print Function", "MIME Header"}) {
        if (!help.contains(QLatin1String(window)))
            missing << QStringLiteral("window ") + QLatin1String(window);
    }
    // Every missing item is gathered first, so one run reports them all.
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral("\n")).toStdString();
}

TEST(ShippedDocuments, ManualAndLicenceAreReadable)
{
    // The manual is read as rich text despite its .doc name.
    const QString manual = shippedText(QStringLiteral("scrivel3.doc"));
    EXPECT_GT(manual.size(), 3000);
    EXPECT_TRUE(manual.contains(QStringLiteral("Scrivel 3.5")));
    QFile license(QStringLiteral(SCRIVEL3_SOURCE_DOCS "/license.txt"));
    ASSERT_TRUE(license.open(QIODevice::ReadOnly));
    const QByteArray text = license.readAll();
    // The licence is checked by two fixed passages of its text.
    EXPECT_TRUE(text.contains("Permission is hereby granted, free of charge"));
    EXPECT_TRUE(text.contains("THE SOFTWARE IS PROVIDED \"AS IS\""));
}

// Every example script of the tutorial (from its "#!/usr/bin/perl" line to
// its "__END__" line) compiles and runs under perl, as a CGI program with a
// query string and with a line on its standard input.
TEST(ShippedDocuments, TutorialExamplesRunUnderPerl)
{
    const QString tutorial = shippedText(QStringLiteral("tutorial.rtf"));
    // The plain text keeps one paragraph per '\n', so each script line is one list entry.
    const QStringList lines = tutorial.split(QLatin1Char('\n'));
    QStringList examples;
    QStringList current;
    bool inside = false;
    for (const QString &raw : lines) {
        // No-break spaces become ordinary spaces, so the saved script holds ordinary spaces only.
        const QString line = QString(raw).replace(QChar(0x00A0), QLatin1Char(' '));
        // A new #!/usr/bin/perl line starts a new example and drops the lines gathered for an
        // earlier one that never reached __END__.
        if (line.startsWith(QLatin1String("#!/usr/bin/perl"))) {
            inside = true;
            current.clear();
        }
        if (inside)
            current << line;
        if (inside && line.trimmed() == QLatin1String("__END__")) {
            // Each finished example ends with a newline, so its last line is complete.
            examples << current.join(QLatin1Char('\n')) + QLatin1Char('\n');
            inside = false;
        }
    }
    ASSERT_GE(examples.size(), 5) << "examples found: " << examples.size();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int cgi = 0;
    for (int i = 0; i < examples.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("example%1.pl").arg(i + 1));
        writeFile(path, examples.at(i).toUtf8());

        QProcess check;
        // perl -c compiles without running, so syntax errors are reported apart from runtime ones.
        check.start(QStringLiteral("perl"), {QStringLiteral("-c"), path});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << examples.at(i).toStdString() << check.readAllStandardError().toStdString();

        QProcess perl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("REQUEST_METHOD"), QStringLiteral("GET"));
        // %3Cb%3E is "<b>" after URL decoding, so a CGI example that echoes the name unescaped
        // would print "<b>Lovelace".
        env.insert(QStringLiteral("QUERY_STRING"), QStringLiteral("name=Ada+%3Cb%3ELovelace&colour=blue"));
        perl.setProcessEnvironment(env);
        perl.setWorkingDirectory(dir.path());
        perl.start(QStringLiteral("perl"), {path});
        // Three input lines are given to examples that read standard input; closing the channel
        // gives the rest end of file.
        perl.write("Ada\n3\n4\n");
        perl.closeWriteChannel();
        ASSERT_TRUE(perl.waitForFinished(30000));
        const QByteArray out = perl.readAllStandardOutput();
        EXPECT_EQ(perl.exitCode(), 0) << examples.at(i).toStdString() << perl.readAllStandardError().toStdString();
        EXPECT_FALSE(out.isEmpty()) << examples.at(i).toStdString();
        // A CGI example is recognized by its Content-type header followed by a blank line, ended
        // with either CRLF or LF.
        if (out.startsWith("Content-type: text/html\r\n\r\n") || out.startsWith("Content-type: text/html\n\n")) {
            ++cgi;
            EXPECT_FALSE(out.contains("<b>Lovelace")) << "query text must come out escaped: " << out.toStdString();
        }
    }
    // At least two of the examples must be CGI programs.
    EXPECT_GE(cgi, 2);
}

} // namespace
