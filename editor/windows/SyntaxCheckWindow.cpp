#include "editor/windows/SyntaxCheckWindow.h"

#include "editor/text/RichTextBox.h"
#include "editor/ui/SingleWindow.h"
#include "editor/ui/Twips.h"
#include "editor/windows/MainWindow.h"

#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum Column { LineColumn, KindColumn, MessageColumn };
constexpr int kLineRole = Qt::UserRole;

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

    lstMessages = new QTreeWidget(this);
    lstMessages->setObjectName(QStringLiteral("lstMessages"));
    lstMessages->setAccessibleName(QStringLiteral("Messages"));
    lstMessages->setRootIsDecorated(false);
    lstMessages->setAllColumnsShowFocus(true);
    lstMessages->setHeaderLabels({QStringLiteral("Line"), QStringLiteral("Kind"), QStringLiteral("Message")});
    // Messages are shown whole; a long one scrolls sideways rather than losing its end.
    lstMessages->setTextElideMode(Qt::ElideNone);
    lstMessages->header()->setStretchLastSection(false);
    for (int c : {LineColumn, KindColumn, MessageColumn})
        lstMessages->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    column->addWidget(lstMessages, 1);
    resize(twips(10500), twips(3600));

    connect(lstMessages, &QTreeWidget::itemActivated, this, &SyntaxCheckWindow::activated);
}

void SyntaxCheckWindow::showChecking(const QString &scriptName)
{
    lstMessages->clear();
    lblSummary->setText(QStringLiteral("Checking %1...").arg(scriptName));
    lblSandbox->clear();
}

void SyntaxCheckWindow::showReport(const SyntaxReport &report)
{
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
    const int line = item ? item->data(LineColumn, kLineRole).toInt() : 0;
    if (line <= 0)
        return;
    selectScriptLine(m_form, line);
    // The user goes on editing at that line.
    m_form.activateWindow();
    m_form.RichTextBox1->setFocus();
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
    if (perlLine < line)
        start = lastStart; // past the end: the last line
    if (end < 0)
        end = shown.size();
    rtb.setSelStart(int(start));
    rtb.setSelLength(int(end - start));
}
