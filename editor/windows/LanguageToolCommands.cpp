/*
 * Runs the external language tools (tidy, critic, HTML check) on an editing surface and routes
 * their reports. Each main window has one ToolSession, found again as a named direct child, which
 * owns the runner and remembers which surface and text the running tool was given. start fills the
 * session when a run really begins, and finished reads and clears it when the runner signals. Tidy
 * output replaces the script only while the surface still holds the text that was given. Rows and
 * the other tools' reports go to the Check Syntax window, and a refused start is explained in a
 * message box.
 */
#include "editor/windows/LanguageToolCommands.h"

#include "editor/text/RichTextBox.h"
#include "editor/ui/EditorSettings.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/SyntaxCheckWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// This is the stored critique severity. savedSeverity clamps it to 1..5 and uses 5 when it is
// missing.
const QString kSeveritySetting = QStringLiteral("script/critiqueSeverity");
// session() uses this object name to find the existing ToolSession among the main window's
// children.
const QString kSessionName = QStringLiteral("languageToolSession");

// The runner and what the running tool was given.
struct ToolSession : QObject
{
    explicit ToolSession(QObject *parent) : QObject(parent), runner(new LanguageToolRunner(this))
    {
        setObjectName(kSessionName);
    }
    LanguageToolRunner *runner;
    // The QPointer turns null if the surface is destroyed before the tool ends, and finished
    // checks for that.
    QPointer<RichTextBox> target;
    QString given; // the text with LF line breaks
    // This is the tool of the last run that started. start uses it to name the program when the
    // runner is busy.
    LanguageTool tool = LanguageTool::Tidy;
};

void tell(MainWindow &form, const QString &message)
{
    QMessageBox::information(&form, QCoreApplication::applicationName(), message, QMessageBox::Ok);
}

QString program(LanguageTool tool)
{
    return QString::fromLatin1(languageToolInfo(tool).program);
}

// The surface's text with every line break as LF, as the tools read it.
QString lfText(const RichTextBox &box)
{
    // The text given to the tool and the text compared later in finished both pass through here,
    // so their line breaks match.
    return box.text().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

int savedSeverity()
{
    // A stored 0 reads as 1 and a stored 9 as 5. A non-numeric value converts to 0 and so also
    // becomes 1.
    return qBound(1, editorSettings()->value(kSeveritySetting, 5).toInt(), 5);
}

// The whole text replaced in one step that one Undo takes back; the caret
// stays on its line (or the last one, if the text got shorter).
void replaceKeepingLine(RichTextBox &box, const QString &text)
{
    // Line and column are kept as numbers because a cursor into the old text means nothing once
    // the whole document is replaced.
    const QTextCursor old = box.textCursor();
    const int line = old.blockNumber();
    const int column = old.positionInBlock();
    QTextDocument *doc = box.document();
    QTextCursor c(doc);
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    // Plain text: no colour of the old first character spreads over the script.
    c.insertText(text, QTextCharFormat());
    c.endEditBlock();
    // The line is clamped to the last block. With the caret on block 40 and a 30-line result, it
    // lands on block 29.
    const QTextBlock block = doc->findBlockByNumber(qMin(line, doc->blockCount() - 1));
    QTextCursor at(block);
    // length() - 1 leaves out the block separator, so a column past the line's end puts the caret
    // at that end.
    at.setPosition(block.position() + qMin(column, block.length() - 1));
    box.setTextCursor(at);
    box.ensureCursorVisible();
}

void finished(MainWindow &form, ToolSession &s, const ToolReport &report);

ToolSession &session(MainWindow &form)
{
    // Only direct children are searched, which gives one session per main window. The cast relies
    // on only ToolSession carrying this name.
    if (auto *o = form.findChild<QObject *>(kSessionName, Qt::FindDirectChildrenOnly))
        return *static_cast<ToolSession *>(o);
    auto *s = new ToolSession(&form);
    // The signal is connected once, when the session is made, so a report is not handled twice.
    QObject::connect(s->runner, &LanguageToolRunner::finished, &form,
                     [&form, s](const ToolReport &report) { finished(form, *s, report); });
    return *s;
}

// Starts a tool on the text of box; says why when it does not start.
bool start(MainWindow &form, LanguageTool tool, RichTextBox &box, int severity = 5)
{
    ToolSession &s = session(form);
    const QString text = lfText(box);
    // This is read before run is called. On Busy it still names the tool already running, not the
    // one asked for.
    const LanguageTool running = s.tool;
    switch (s.runner->run(tool, text, severity)) {
    case LanguageToolRunner::Start::Started:
        // The session changes only when a run really starts, so a refused start leaves the running
        // tool's target and text intact.
        s.target = &box;
        s.given = text;
        s.tool = tool;
        return true;
    case LanguageToolRunner::Start::Busy:
        tell(form, QStringLiteral("%1 is still running. Wait until it ends (at most %2 seconds), then try again.")
                       .arg(program(running))
                       .arg(s.runner->process().timeLimit() / 1000));
        break;
    case LanguageToolRunner::Start::NoTool: {
        const LanguageToolInfo info = languageToolInfo(tool);
        tell(form, QStringLiteral("%1 was not found: no program \"%1\" is on the search path (PATH).\n\n"
                                  "Install the Debian package %2 to %3.")
                       .arg(program(tool), QString::fromLatin1(info.package), QString::fromLatin1(info.purpose)));
        break;
    }
    case LanguageToolRunner::Start::NoTemporaryFolder:
        tell(form, QStringLiteral("%1 could not be given the text: no private folder could be made in %2.")
                       .arg(program(tool), QDir::toNativeSeparators(QDir::tempPath())));
        break;
    }
    return false;
}

void critique(MainWindow &form, int severity)
{
    // No window opens when the tool did not start, because start has already told the user why.
    if (!start(form, LanguageTool::Critic, *form.RichTextBox1, severity))
        return;
    SyntaxCheckWindow *w = SyntaxCheckWindow::open(form);
    w->showToolRunning(QStringLiteral("Critiquing at severity %1...").arg(severity), LanguageTool::Critic,
                       form.RichTextBox1);
    // Each critique sets this callback again. Picking a severity stores it and starts a new
    // critique at that level.
    w->severityPicked = [&form](int picked) {
        editorSettings()->setValue(kSeveritySetting, picked);
        critique(form, picked);
    };
}

void finished(MainWindow &form, ToolSession &s, const ToolReport &report)
{
    // Target and text are copied and then cleared first, so a later report with no new start finds
    // no text given.
    RichTextBox *box = s.target;
    const QString given = s.given;
    s.given.clear();
    if (!box)
        return; // the page was closed meanwhile
    if (report.tool == LanguageTool::Tidy && report.hasResult) {
        // An edit made during the run would otherwise be overwritten with the tidied old text.
        if (lfText(*box) != given) {
            tell(form, QStringLiteral("The script changed while perltidy was working, so it was left as it is. "
                                      "Choose Tidy Script again to tidy it."));
            return;
        }
        // An unchanged result makes no edit and adds no Undo step.
        if (report.result != given)
            replaceKeepingLine(*box, report.result);
        // A Tidy result without rows ends here. Tidy rows, a Tidy run without a result and every
        // other tool's report go on to the window.
        if (report.rows.isEmpty())
            return;
    }
    SyntaxCheckWindow::open(form)->showToolReport(report);
}

} // namespace

LanguageToolRunner &languageToolRunner(MainWindow &form)
{
    // The first call makes the session and its runner.
    return *session(form).runner;
}

void checkHtml(MainWindow &form, RichTextBox &page)
{
    // The HTML check runs at the default severity of 5.
    if (!start(form, LanguageTool::HtmlCheck, page))
        return;
    SyntaxCheckWindow::open(form)->showToolRunning(QStringLiteral("Checking the page with tidy..."),
                                                   LanguageTool::HtmlCheck, &page);
}

void installLanguageToolCommands(MainWindow &form)
{
    // Tidy opens no window when it starts; its result or rows arrive later through finished.
    form.setHandler(QStringLiteral("tidy1"), [&form] { start(form, LanguageTool::Tidy, *form.RichTextBox1); });
    form.setHandler(QStringLiteral("critic1"), [&form] { critique(form, savedSeverity()); });
    form.setHandler(QStringLiteral("checkhtml1"), [&form] { checkHtml(form, *form.RichTextBox1); });
}
