#include "editor/windows/SyntaxCheckWindow.h"

#include "editor/text/RichTextBox.h"
#include "editor/ui/SingleWindow.h"
#include "editor/ui/Twips.h"
#include "editor/windows/MainWindow.h"

#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum Column { LineColumn, KindColumn, MessageColumn };
constexpr int kLineRole = Qt::UserRole;
constexpr int kColumnRole = Qt::UserRole + 1;

// The CR LF offsets where line (1-based) of the text starts and ends.
std::pair<qsizetype, qsizetype> lineSpan(const QString &text, int line)
{
    const QString breakText = QStringLiteral("\r\n");
    qsizetype start = 0;
    for (int n = 1; n < line; ++n) {
        const qsizetype next = text.indexOf(breakText, start);
        if (next < 0)
            break; // past the end: the last line
        start = next + breakText.size();
    }
    qsizetype end = text.indexOf(breakText, start);
    if (end < 0)
        end = text.size();
    return {start, end};
}

} // namespace

SyntaxCheckWindow::SyntaxCheckWindow(MainWindow &form) : QDialog(&form), m_form(form)
{
    setObjectName(QStringLiteral("SyntaxCheckWindow"));
    setWindowTitle(QStringLiteral("Check Syntax"));
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(twips(120), twips(120), twips(120), twips(120));
    // No fixed accessible names: a screen reader reads the labels' own texts.
    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(lblSummary);
    lblSandbox = new QLabel(this);
    lblSandbox->setObjectName(QStringLiteral("lblSandbox"));
    lblSandbox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(lblSandbox);

    auto *severityRow = new QHBoxLayout;
    lblSeverity = new QLabel(QStringLiteral("&Severity:"), this);
    cmbSeverity = new QComboBox(this);
    cmbSeverity->setObjectName(QStringLiteral("cmbSeverity"));
    cmbSeverity->setAccessibleName(QStringLiteral("Severity"));
    // count() is read before each item is added, so the items get the data 5, 4, 3, 2, 1 in the
    // order listed.
    for (const char *name : {"5 (gentle)", "4 (stern)", "3 (harsh)", "2 (cruel)", "1 (brutal)"})
        cmbSeverity->addItem(QString::fromLatin1(name), 5 - cmbSeverity->count());
    lblSeverity->setBuddy(cmbSeverity);
    severityRow->addWidget(lblSeverity);
    severityRow->addWidget(cmbSeverity);
    severityRow->addStretch(1);
    column->addLayout(severityRow);
    // activated fires only on the user's choice, so showToolReport setting the index from a report
    // does not call severityPicked again.
    connect(cmbSeverity, &QComboBox::activated, this, [this] {
        if (severityPicked)
            severityPicked(cmbSeverity->currentData().toInt());
    });

    lstMessages = new QTreeWidget(this);
    lstMessages->setObjectName(QStringLiteral("lstMessages"));
    lstMessages->setAccessibleName(QStringLiteral("Messages"));
    lstMessages->setRootIsDecorated(false);
    lstMessages->setAllColumnsShowFocus(true);
    lstMessages->setHeaderLabels({QStringLiteral("Line"), QStringLiteral("Kind"), QStringLiteral("Message")});
    // Messages are shown whole; a long one scrolls sideways rather than losing its end.
    lstMessages->setTextElideMode(Qt::ElideNone);
    // Sizing every column to its contents with no stretch, together with ElideNone, lets a wide
    // message widen the list so it scrolls sideways.
    lstMessages->header()->setStretchLastSection(false);
    for (int c : {LineColumn, KindColumn, MessageColumn})
        lstMessages->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    column->addWidget(lstMessages, 1);
    resize(twips(10500), twips(3600));

    connect(lstMessages, &QTreeWidget::itemActivated, this, &SyntaxCheckWindow::activated);
    // The window starts with Perl's headings and the severity picker hidden.
    showTool(LanguageTool::Tidy);
}

// The columns and the severity picker for a report of Perl or of one tool.
void SyntaxCheckWindow::showTool(LanguageTool tool)
{
    const bool critic = tool == LanguageTool::Critic;
    lblSeverity->setVisible(critic);
    cmbSeverity->setVisible(critic);
    lstMessages->setHeaderLabels({tool == LanguageTool::HtmlCheck ? QStringLiteral("Line:Column") : QStringLiteral("Line"),
                                  critic ? QStringLiteral("Policy") : QStringLiteral("Kind"), QStringLiteral("Message")});
}

void SyntaxCheckWindow::showToolRunning(const QString &text, LanguageTool tool, RichTextBox *target)
{
    // m_target is a QPointer, so if that surface is destroyed, activated falls back to the main
    // window's surface.
    m_target = target;
    // Tool rows count lines by the CR LF breaks the surface shows, not by Perl's line count.
    m_toolRows = true;
    showTool(tool);
    lstMessages->clear();
    lblSummary->setText(text);
    lblSandbox->clear(); // these tools read the text; they never run it
}

// m_target is kept as showToolRunning set it, so the rows point at the text that was checked.
void SyntaxCheckWindow::showToolReport(const ToolReport &report)
{
    m_toolRows = true;
    showTool(report.tool);
    if (report.tool == LanguageTool::Critic) {
        // A severity outside the picker's data (-1 from findData) leaves the picker as it was.
        const int index = cmbSeverity->findData(report.severity);
        if (index >= 0)
            cmbSeverity->setCurrentIndex(index);
    }
    lstMessages->clear();
    lblSummary->setText(report.summary);
    lblSandbox->clear();
    for (const ToolRow &r : report.rows) {
        auto *item = new QTreeWidgetItem(lstMessages);
        // A row with no line leaves its Line cell empty.
        if (r.line > 0)
            item->setText(LineColumn, report.tool == LanguageTool::HtmlCheck && r.column > 0
                                          ? QStringLiteral("%1:%2").arg(r.line).arg(r.column)
                                          : QString::number(r.line));
        item->setText(KindColumn, r.kind);
        item->setText(MessageColumn, r.text);
        item->setToolTip(MessageColumn, r.text);
        // Only the exact kinds "Error" and "Warning" are coloured; any other kind keeps the
        // default colour.
        if (r.kind == QLatin1String("Error"))
            item->setForeground(KindColumn, QColor(0xC0, 0x00, 0x00));
        else if (r.kind == QLatin1String("Warning"))
            item->setForeground(KindColumn, QColor(0x80, 0x60, 0x00));
        item->setData(LineColumn, kLineRole, r.line);
        // Column 0 for tools other than HTML Tidy makes activation select the whole line.
        item->setData(LineColumn, kColumnRole, report.tool == LanguageTool::HtmlCheck ? r.column : 0);
    }
    // The first row is made current so that the keyboard starts on it.
    if (lstMessages->topLevelItemCount() > 0)
        lstMessages->setCurrentItem(lstMessages->topLevelItem(0));
}

void SyntaxCheckWindow::showChecking(const QString &scriptName)
{
    // Perl reports always point at the main window's surface.
    m_target = nullptr;
    m_toolRows = false;
    showTool(LanguageTool::Tidy);
    lstMessages->clear();
    lblSummary->setText(QStringLiteral("Checking %1...").arg(scriptName));
    lblSandbox->clear();
}

void SyntaxCheckWindow::showReport(const SyntaxReport &report)
{
    m_target = nullptr;
    m_toolRows = false;
    showTool(LanguageTool::Tidy);
    lstMessages->clear();
    lblSummary->setText(report.summary);
    lblSandbox->setText(report.sandboxed
                            ? QStringLiteral("Checked in a sandbox: no network, nothing written outside a private temporary folder.")
                            : QStringLiteral("Not sandboxed: Perl ran the script's BEGIN blocks and use statements with your rights."));
    for (const SyntaxMessage &m : report.messages) {
        auto *item = new QTreeWidgetItem(lstMessages);
        if (m.line > 0)
            item->setText(LineColumn, m.inScript ? QString::number(m.line) : QStringLiteral("%1:%2").arg(m.file).arg(m.line));
        item->setText(KindColumn, m.warning ? QStringLiteral("Warning") : QStringLiteral("Error"));
        // Line breaks in a message become spaces to keep the row on one line, and the tooltip
        // keeps the message as it was.
        item->setText(MessageColumn, QString(m.text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        item->setToolTip(MessageColumn, m.text);
        item->setForeground(KindColumn, m.warning ? QColor(0x80, 0x60, 0x00) : QColor(0xC0, 0x00, 0x00));
        item->setData(LineColumn, kLineRole, m.inScript ? m.line : 0);
    }
    if (lstMessages->topLevelItemCount() > 0)
        lstMessages->setCurrentItem(lstMessages->topLevelItem(0));
}

void SyntaxCheckWindow::activated(QTreeWidgetItem *item)
{
    // A null item, a row with no line or a line of 0 or less does nothing.
    const int line = item ? item->data(LineColumn, kLineRole).toInt() : 0;
    if (line <= 0)
        return;
    const int column = item->data(LineColumn, kColumnRole).toInt();
    RichTextBox *box = m_target ? m_target.data() : m_form.RichTextBox1;
    // Perl rows are mapped through the file's line breaks; HTML Tidy rows with a column select a
    // place; other tool rows select the shown line.
    if (!m_toolRows) {
        selectScriptLine(m_form, line);
    } else if (column > 0) {
        selectTextPlace(*box, line, column);
    } else {
        // The tools were given every shown line break as a line end.
        const auto [start, end] = lineSpan(box->text(), line);
        box->setSelStart(int(start));
        box->setSelLength(int(end - start));
    }
    // The user goes on editing at that place.
    box->window()->activateWindow();
    box->setFocus();
}

SyntaxCheckWindow *SyntaxCheckWindow::open(MainWindow &form)
{
    return showSingleWindow<SyntaxCheckWindow>(form, [&form] { return new SyntaxCheckWindow(form); });
}

void selectScriptLine(MainWindow &form, int line)
{
    RichTextBox &rtb = *form.RichTextBox1;
    // The surface shows every line break as CR LF; Perl counts LF alone (so a
    // CR LF once, a lone CR or U+2028 never). The file's own breaks tell them apart.
    const QString shown = rtb.text();
    const QString file = rtb.fileText();
    int perlLine = 1;
    qsizetype start = 0;
    qsizetype lastStart = 0;
    qsizetype end = -1;
    qsizetype f = 0;
    for (qsizetype s = 0; s < shown.size();) {
        if (shown.at(s) != QLatin1Char('\r') || s + 1 >= shown.size() || shown.at(s + 1) != QLatin1Char('\n')) {
            ++s;
            ++f;
            continue;
        }
        bool lf = false;
        if (f + 1 < file.size() && file.at(f) == QLatin1Char('\r') && file.at(f + 1) == QLatin1Char('\n')) {
            lf = true;
            f += 2;
        } else {
            lf = f < file.size() && file.at(f) == QLatin1Char('\n');
            ++f;
        }
        if (lf) {
            // The counted break that ends the wanted line ends the selection before its CR LF.
            if (perlLine == line) {
                end = s;
                break;
            }
            ++perlLine;
            lastStart = s + 2;
            if (perlLine == line)
                start = lastStart;
        }
        s += 2;
    }
    // A line past the last one selects the last Perl line.
    if (perlLine < line)
        start = lastStart; // past the end: the last line
    if (end < 0)
        end = shown.size();
    rtb.setSelStart(int(start));
    rtb.setSelLength(int(end - start));
}

void selectTextPlace(RichTextBox &box, int line, int column)
{
    const QString text = box.text();
    const auto [lineStart, lineEnd] = lineSpan(text, line);
    // Column is 1-based and clamped to the line's end. For the line "ab<p>c" and column 3, start
    // is the '<' and the '>' on the same line extends the selection to "<p>". A column past the
    // end gives an empty selection at the line end.
    const qsizetype start = qMin(lineStart + qMax(0, column - 1), lineEnd);
    qsizetype end = qMin(start + 1, lineEnd);
    if (start < lineEnd && text.at(start) == QLatin1Char('<')) {
        const qsizetype close = text.indexOf(QLatin1Char('>'), start);
        if (close >= 0 && close < lineEnd)
            end = close + 1;
    }
    box.setSelStart(int(start));
    box.setSelLength(int(end - start));
}
