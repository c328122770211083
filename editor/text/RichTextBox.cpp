#include "editor/text/RichTextBox.h"
#include "editor/text/CrLfSelection.h"
#include "editor/text/FileBytes.h"
#include "editor/text/LineBreaks.h"
#include "editor/text/RtfReader.h"

#include <QAction>
#include <QKeyEvent>
#include <QMimeData>
#include <QStringConverter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

QColor fromBgr(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

quint32 toBgr(const QColor &c)
{
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

} // namespace

RichTextBox::RichTextBox(QWidget *parent) : QPlainTextEdit(parent), m_sel(*document())
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(document(), &QTextDocument::contentsChange, this, [this] { m_sel.forget(); });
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

void RichTextBox::showSelection(CrLfSelection::Range r)
{
    setTextCursor(m_sel.select(r));
    m_sel.shown(textCursor());
}

int RichTextBox::selStart() const
{
    return m_sel.selection(textCursor()).start;
}

int RichTextBox::selLength() const
{
    return m_sel.selection(textCursor()).length;
}

void RichTextBox::setSelStart(int start)
{
    showSelection({qBound(0, start, m_sel.length()), 0});
}

void RichTextBox::setSelLength(int length)
{
    const CrLfSelection::Range cur = m_sel.selection(textCursor());
    showSelection({cur.start, qBound(0, length, m_sel.length() - cur.start)});
}

QString RichTextBox::selText() const
{
    return m_sel.text(m_sel.selection(textCursor()));
}

void RichTextBox::setSelText(const QString &plain)
{
    QTextCursor c = m_sel.cursorFor(m_sel.selection(textCursor()), false);
    c.insertText(withLf(plain));
    c.clearSelection();
    setTextCursor(c);
    m_sel.forget();
}

void RichTextBox::setSelColor(quint32 bgr)
{
    const CrLfSelection::Range r = m_sel.selection(textCursor());
    QTextCursor c = m_sel.cursorFor(r);
    if (!c.hasSelection())
        return;
    QTextCharFormat f;
    f.setForeground(fromBgr(bgr));
    c.mergeCharFormat(f);
    showSelection(r);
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

QString RichTextBox::selRtf() const
{
    return m_sel.cursorFor(m_sel.selection(textCursor())).selection().toHtml();
}

void RichTextBox::setSelRtf(const QString &rich)
{
    QTextCursor c = m_sel.cursorFor(m_sel.selection(textCursor()), false);
    c.insertFragment(QTextDocumentFragment::fromHtml(rich, document()));
    c.clearSelection();
    setTextCursor(c);
    normalizeLineSeparators();
    m_sel.forget();
}

// Every line break a paragraph break (see CrLfSelection.h), the caret kept.
void RichTextBox::normalizeLineSeparators()
{
    const int caret = textCursor().position();
    if (!paragraphBreaksOnly(*document()))
        return;
    QTextCursor c(document());
    c.setPosition(qMin(caret, document()->characterCount() - 1));
    setTextCursor(c);
}

// Shift+Enter would put a line break inside the paragraph; it starts a new
// line like Enter does.
void RichTextBox::keyPressEvent(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(e->type(), e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text(), e->isAutoRepeat(), ushort(e->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        e->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// Dropped or pasted text arrives as plain text with its line breaks made
// paragraph breaks.
void RichTextBox::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    insertPlainText(withLf(source->text()));
}

void RichTextBox::setText(const QString &plain)
{
    // New content has no history to undo into, and recording a whole file as
    // undo steps would cost more than loading it. A fresh document format
    // also keeps the old content's colours from carrying over to the new text.
    QTextDocument *doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->setPlainText(withLf(plain));
    doc->setUndoRedoEnabled(undo);
    QTextCursor c(doc);
    setTextCursor(c);
    setCurrentCharFormat(QTextCharFormat());
    m_sel.forget();
}

void RichTextBox::setFileText(const QString &text)
{
    ::setFileText(*document(), text);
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

void RichTextBox::refresh()
{
    viewport()->update();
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
