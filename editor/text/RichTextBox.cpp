#include "editor/text/RichTextBox.h"
#include "editor/text/FileBytes.h"
#include "editor/text/LineBreaks.h"
#include "editor/text/RtfReader.h"

#include <QAction>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringConverter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

quint32 toBgr(const QColor &c)
{
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

} // namespace

// A vertical scroll bar that appears only after a long text is in narrows the
// view, and Qt then lays every line out again and keeps a layout object for
// each of them: hundreds of megabytes for a large script. Showing the bar
// before the text goes in leaves the width as it will stay; a text that turns
// out to fit hides it again, at the cost of laying out that short text.
template <typename Fill>
void RichTextBox::fillAtFinalWidth(Fill fill)
{
    const bool wasHidden = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !verticalScrollBar()->isVisibleTo(this);
    if (wasHidden)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fill();
    if (wasHidden)
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

RichTextBox::RichTextBox(QWidget *parent) : CrLfSurface(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

QFont RichTextBox::designFont()
{
    QFont f(QStringLiteral("Times New Roman"));
    f.setPointSizeF(9.75);
    f.setStyleHint(QFont::Serif);
    return f;
}

void RichTextBox::useDesignFont()
{
    setFont(designFont());
    document()->setDefaultFont(designFont());
}

QString RichTextBox::toCrLf(const QString &text)
{
    return withCrLf(text);
}

// The document's characters one for one (unlike toPlainText, which turns a
// no-break space into a blank and would change the script on save).
QString RichTextBox::rawText() const
{
    return document()->toRawText();
}

QString RichTextBox::text() const
{
    return toCrLf(rawText());
}

quint32 RichTextBox::colorAt(int offset) const
{
    QTextCursor c(document());
    c.setPosition(m_sel.docPosition(offset, false));
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    const QTextCharFormat f = c.charFormat();
    if (!f.hasProperty(QTextFormat::ForegroundBrush))
        return toBgr(palette().color(QPalette::Text));
    return toBgr(f.foreground().color());
}

void RichTextBox::setText(const QString &plain)
{
    // New content has no history to undo into, and recording a whole file as
    // undo steps would cost more than loading it. A fresh document format
    // also keeps the old content's colours from carrying over to the new text.
    QTextDocument *doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    fillAtFinalWidth([&] { doc->setPlainText(withLf(plain)); });
    doc->setUndoRedoEnabled(undo);
    QTextCursor c(doc);
    setTextCursor(c);
    setCurrentCharFormat(QTextCharFormat());
    m_sel.forget();
}

void RichTextBox::setFileText(const QString &text, std::optional<LineBreak> convention)
{
    fillAtFinalWidth([&] { ::setFileText(*document(), text, convention); });
    setTextCursor(QTextCursor(document()));
    setCurrentCharFormat(QTextCharFormat());
    m_sel.forget();
}

void RichTextBox::setFileLines(const QString &lines, const std::vector<LineBreak> &kinds)
{
    fillAtFinalWidth([&] { ::setFileLines(*document(), lines, kinds); });
    setTextCursor(QTextCursor(document()));
    setCurrentCharFormat(QTextCharFormat());
    m_sel.forget();
}

QString RichTextBox::fileText() const
{
    return ::fileText(*document());
}

void RichTextBox::copyContentOf(const RichTextBox &other)
{
    QTextDocument *own = document();
    const QTextDocument *from = other.document();
    const bool undo = own->isUndoRedoEnabled();
    own->setUndoRedoEnabled(false);
    own->clear();
    QTextCursor c(own);
    c.insertFragment(QTextDocumentFragment(from));
    copyLineBreaks(*from, *own);
    own->setUndoRedoEnabled(undo);
    setTextCursor(QTextCursor(own));
    m_sel.forget();
}

bool RichTextBox::loadFile(const QString &path)
{
    // A document is an ordinary file of sane size: a pipe or a device of the
    // same name is never read or waited for.
    const FileRead read = readFileBytes(path, maxDocumentBytes);
    if (read.status != FileRead::Status::Read)
        return false;
    const QByteArray &data = read.bytes;
    if (data.startsWith("{\\rtf")) {
        QTextDocument doc;
        doc.setDefaultFont(document()->defaultFont());
        if (!readRtf(data, doc))
            return false;
        QTextDocument *own = document();
        const bool undo = own->isUndoRedoEnabled();
        own->setUndoRedoEnabled(false);
        own->clear();
        QTextCursor c(own);
        c.insertFragment(QTextDocumentFragment(&doc));
        normalizeLineSeparators();
        own->setUndoRedoEnabled(undo);
        setTextCursor(QTextCursor(own));
    } else {
        auto decode = QStringDecoder(QStringDecoder::System);
        setText(decode(data));
    }
    m_sel.forget();
    return true;
}

// A key that is the shortcut of one of the window's menu commands runs that
// command; the text control's own binding for the key must not win.
bool RichTextBox::event(QEvent *e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(e);
        const QKeySequence pressed(ke->keyCombination());
        if (QWidget *w = window()) {
            const auto actions = w->findChildren<QAction *>();
            for (QAction *a : actions) {
                if (a->isEnabled() && a->shortcut() == pressed) {
                    e->ignore();
                    return true;
                }
            }
        }
    }
    return QPlainTextEdit::event(e);
}
