#include "editor/text/RichDocumentBox.h"
#include "editor/text/RtfReader.h"

#include <QFile>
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

// The document's characters with every block separator read as CR LF.
QString withCrLf(const QString &raw)
{
    QString out;
    out.reserve(raw.size() + raw.size() / 16);
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            out += QLatin1String("\r\n");
        else
            out += c;
    }
    return out;
}

} // namespace

RichDocumentBox::RichDocumentBox(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Lines break between words only. Breaking inside a word as well makes
    // Qt walk the rest of an overlong word for every line it fills, which
    // takes seconds on a long run of formatted text without a blank; such a
    // word runs past the edge instead.
    setWordWrapMode(QTextOption::WordWrap);
    connect(document(), &QTextDocument::contentsChange, this, [this] { m_valid = false; });
}

QString RichDocumentBox::text() const
{
    return withCrLf(document()->toRawText());
}

// Every line break is a block separator (see normalizeLineSeparators), so a
// plain-text offset is the document position plus the blocks before it.
int RichDocumentBox::extLength() const
{
    const QTextDocument *doc = document();
    return doc->characterCount() - 1 + doc->blockCount() - 1;
}

int RichDocumentBox::docPosition(int offset, bool roundUp) const
{
    const QTextDocument *doc = document();
    if (offset <= 0)
        return 0;
    if (offset >= extLength())
        return doc->characterCount() - 1;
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

int RichDocumentBox::extOffset(int docPos) const
{
    const QTextBlock block = document()->findBlock(docPos);
    return docPos + (block.isValid() ? block.blockNumber() : document()->blockCount() - 1);
}

RichDocumentBox::Range RichDocumentBox::extSelection() const
{
    const QTextCursor c = textCursor();
    if (m_valid && c.anchor() == m_anchor && c.position() == m_position)
        return m_ext;
    const int a = extOffset(c.selectionStart());
    const int b = extOffset(c.selectionEnd());
    return {a, b - a};
}

// Outward: a half-selected line break counts as selected (for showing);
// inward: it is kept (for replacing, so no line break is half removed).
QTextCursor RichDocumentBox::cursorFor(Range r, bool outward) const
{
    QTextCursor c(document());
    const int a = docPosition(r.start, !outward);
    const int b = r.length > 0 ? qMax(a, docPosition(r.start + r.length, outward)) : a;
    c.setPosition(a);
    c.setPosition(b, QTextCursor::KeepAnchor);
    return c;
}

void RichDocumentBox::remember(Range r)
{
    setTextCursor(cursorFor(r));
    m_ext = r;
    m_anchor = textCursor().anchor();
    m_position = textCursor().position();
    m_valid = true;
}

int RichDocumentBox::selStart() const
{
    return extSelection().start;
}

int RichDocumentBox::selLength() const
{
    return extSelection().length;
}

void RichDocumentBox::setSelStart(int start)
{
    remember({qBound(0, start, extLength()), 0});
}

void RichDocumentBox::setSelLength(int length)
{
    const Range cur = extSelection();
    remember({cur.start, qBound(0, length, extLength() - cur.start)});
}

QString RichDocumentBox::selText() const
{
    const Range r = extSelection();
    if (r.length <= 0)
        return QString();
    const QTextCursor c = cursorFor(r, true);
    const int from = extOffset(c.selectionStart());
    return withCrLf(c.selectedText()).mid(r.start - from, r.length);
}

void RichDocumentBox::setSelText(const QString &plain)
{
    QTextCursor c = cursorFor(extSelection(), false);
    c.insertText(toLf(plain));
    c.clearSelection();
    setTextCursor(c);
    m_valid = false;
}

void RichDocumentBox::setSelColor(quint32 bgr)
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

QString RichDocumentBox::selRtf() const
{
    return cursorFor(extSelection()).selection().toHtml();
}

void RichDocumentBox::setSelRtf(const QString &rich)
{
    QTextCursor c = cursorFor(extSelection(), false);
    c.insertFragment(QTextDocumentFragment::fromHtml(rich, document()));
    c.clearSelection();
    setTextCursor(c);
    normalizeLineSeparators();
    m_valid = false;
}

// A line break inside a paragraph would be a second kind of line break for
// the offset arithmetic; every one is made a paragraph break.
void RichDocumentBox::normalizeLineSeparators()
{
    QTextDocument *doc = document();
    const QString separator(QChar::LineSeparator);
    QTextCursor found = doc->find(separator);
    if (found.isNull())
        return;
    const int caret = textCursor().position();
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

void RichDocumentBox::keyPressEvent(QKeyEvent *e)
{
    // Shift+Enter would break the line inside the paragraph; it starts a new
    // paragraph like Enter does.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(e->type(), e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text(), e->isAutoRepeat(),
                        ushort(e->count()));
        QTextEdit::keyPressEvent(&plain);
        e->setAccepted(plain.isAccepted());
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void RichDocumentBox::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    insertPlainText(toLf(source->text()));
}

void RichDocumentBox::setText(const QString &plain)
{
    QTextDocument *doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->setPlainText(toLf(plain));
    doc->setUndoRedoEnabled(undo);
    setTextCursor(QTextCursor(doc));
    setCurrentCharFormat(QTextCharFormat());
    m_valid = false;
}

// The rich text is read straight into the shown document, in one edit, so
// the document is laid out once.
bool RichDocumentBox::loadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    if (!data.startsWith("{\\rtf")) {
        auto decode = QStringDecoder(QStringDecoder::System);
        setText(decode(data));
        return true;
    }
    QTextDocument *doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    readRtf(data, *doc);
    normalizeLineSeparators();
    doc->setUndoRedoEnabled(undo);
    setTextCursor(QTextCursor(doc));
    m_valid = false;
    return true;
}

void RichDocumentBox::refresh()
{
    viewport()->update();
}
