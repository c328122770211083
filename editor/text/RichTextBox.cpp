#include "editor/text/RichTextBox.h"
#include "editor/text/LineBreaks.h"
#include "editor/text/RtfReader.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QStringConverter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

bool isBreak(QChar c)
{
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QLatin1Char('\n');
}

QColor fromBgr(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

quint32 toBgr(const QColor &c)
{
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

// Text for QTextCursor::insertText, which turns each LF into a block separator.
QString toLf(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    s.replace(QChar::LineSeparator, QLatin1Char('\n'));
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return s;
}

} // namespace

RichTextBox::RichTextBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(document(), &QTextDocument::contentsChange, this, [this] { m_valid = false; });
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
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            out += QLatin1String("\r\n");
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (isBreak(c)) {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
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

// Line breaks are block separators only (see normalizeLineSeparators), so a
// plain-text offset is the document position plus the number of blocks before
// it, and both directions take a few look-ups, never a walk over the text.
int RichTextBox::extLength() const
{
    const QTextDocument *doc = document();
    return doc->characterCount() - 1 + doc->blockCount() - 1;
}

// Document position of a plain-text offset. An offset between CR and LF has
// no position of its own: it goes before the separator or, rounding up, after.
int RichTextBox::docPosition(int offset, bool roundUp) const
{
    const QTextDocument *doc = document();
    if (offset <= 0)
        return 0;
    if (offset >= extLength())
        return doc->characterCount() - 1;
    // The last block that starts at or before the offset.
    int lo = 0;
    int hi = doc->blockCount() - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (doc->findBlockByNumber(mid).position() + mid <= offset)
            lo = mid;
        else
            hi = mid - 1;
    }
    const QTextBlock block = doc->findBlockByNumber(lo);
    const int within = offset - (block.position() + lo);
    const int textLength = block.length() - 1;
    if (within <= textLength)
        return block.position() + within;
    return block.position() + textLength + (roundUp ? 1 : 0);
}

int RichTextBox::extOffset(int docPos) const
{
    const QTextBlock block = document()->findBlock(docPos);
    return docPos + (block.isValid() ? block.blockNumber() : document()->blockCount() - 1);
}

RichTextBox::Range RichTextBox::extSelection() const
{
    const QTextCursor c = textCursor();
    if (m_valid && c.anchor() == m_anchor && c.position() == m_position)
        return m_ext;
    const int a = extOffset(c.selectionStart());
    const int b = extOffset(c.selectionEnd());
    return {a, b - a};
}

QTextCursor RichTextBox::cursorFor(Range r, bool outward) const
{
    QTextCursor c(document());
    const int a = docPosition(r.start, !outward);
    const int b = r.length > 0 ? qMax(a, docPosition(r.start + r.length, outward)) : a;
    c.setPosition(a);
    c.setPosition(b, QTextCursor::KeepAnchor);
    return c;
}

void RichTextBox::remember(Range r)
{
    const QTextCursor c = cursorFor(r);
    setTextCursor(c);
    m_ext = r;
    m_anchor = textCursor().anchor();
    m_position = textCursor().position();
    m_valid = true;
}

int RichTextBox::selStart() const
{
    return extSelection().start;
}

int RichTextBox::selLength() const
{
    return extSelection().length;
}

void RichTextBox::setSelStart(int start)
{
    remember({qBound(0, start, extLength()), 0});
}

void RichTextBox::setSelLength(int length)
{
    const Range cur = extSelection();
    remember({cur.start, qBound(0, length, extLength() - cur.start)});
}

QString RichTextBox::selText() const
{
    const Range r = extSelection();
    if (r.length <= 0)
        return QString();
    // The document range covers any half-selected line break; cut it back.
    const QTextCursor c = cursorFor(r, true);
    const int from = extOffset(c.selectionStart());
    return toCrLf(c.selectedText()).mid(r.start - from, r.length);
}

void RichTextBox::setSelText(const QString &plain)
{
    QTextCursor c = cursorFor(extSelection(), false);
    c.insertText(toLf(plain));
    c.clearSelection();
    setTextCursor(c);
    m_valid = false;
}

void RichTextBox::setSelColor(quint32 bgr)
{
    const Range r = extSelection();
    QTextCursor c = cursorFor(r);
    if (!c.hasSelection())
        return;
    QTextCharFormat f;
    f.setForeground(fromBgr(bgr));
    c.mergeCharFormat(f);
    remember(r);
}

quint32 RichTextBox::colorAt(int offset) const
{
    QTextCursor c(document());
    c.setPosition(docPosition(offset, false));
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    const QTextCharFormat f = c.charFormat();
    if (!f.hasProperty(QTextFormat::ForegroundBrush))
        return toBgr(palette().color(QPalette::Text));
    return toBgr(f.foreground().color());
}

QString RichTextBox::selRtf() const
{
    return cursorFor(extSelection()).selection().toHtml();
}

void RichTextBox::setSelRtf(const QString &rich)
{
    QTextCursor c = cursorFor(extSelection(), false);
    c.insertFragment(QTextDocumentFragment::fromHtml(rich, document()));
    c.clearSelection();
    setTextCursor(c);
    normalizeLineSeparators();
    m_valid = false;
}

// A line break inside a paragraph would be a second kind of line break for
// the offset arithmetic; every line break is made a paragraph break instead.
void RichTextBox::normalizeLineSeparators()
{
    QTextDocument *doc = document();
    const QString separator(QChar::LineSeparator);
    const int caret = textCursor().position();
    QTextCursor found = doc->find(separator);
    if (found.isNull())
        return;
    QTextCursor edit(doc);
    edit.beginEditBlock();
    while (!found.isNull()) {
        found.insertText(QStringLiteral("\n"));
        found = doc->find(separator, found);
    }
    edit.endEditBlock();
    QTextCursor c(doc);
    c.setPosition(qMin(caret, doc->characterCount() - 1));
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
    insertPlainText(toLf(source->text()));
}

void RichTextBox::setText(const QString &plain)
{
    // New content has no history to undo into, and recording a whole file as
    // undo steps would cost more than loading it. A fresh document format
    // also keeps the old content's colours from carrying over to the new text.
    QTextDocument *doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->setPlainText(toLf(plain));
    doc->setUndoRedoEnabled(undo);
    QTextCursor c(doc);
    setTextCursor(c);
    setCurrentCharFormat(QTextCharFormat());
    m_valid = false;
}

void RichTextBox::setFileText(const QString &text)
{
    ::setFileText(*document(), text);
    setTextCursor(QTextCursor(document()));
    setCurrentCharFormat(QTextCharFormat());
    m_valid = false;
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
    m_valid = false;
}

bool RichTextBox::loadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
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
    m_valid = false;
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
