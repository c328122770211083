#include "editor/text/RichDocumentBox.h"
#include "editor/text/CrLfSelection.h"
#include "editor/text/FileBytes.h"
#include "editor/text/RtfReader.h"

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

} // namespace

RichDocumentBox::RichDocumentBox(QWidget *parent) : QTextEdit(parent), m_sel(*document())
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Lines break between words only. Breaking inside a word as well makes
    // Qt walk the rest of an overlong word for every line it fills, which
    // takes seconds on a long run of formatted text without a blank; such a
    // word runs past the edge instead.
    setWordWrapMode(QTextOption::WordWrap);
    connect(document(), &QTextDocument::contentsChange, this, [this] { m_sel.forget(); });
}

QString RichDocumentBox::text() const
{
    return withCrLf(document()->toRawText());
}

void RichDocumentBox::showSelection(CrLfSelection::Range r)
{
    setTextCursor(m_sel.select(r));
    m_sel.shown(textCursor());
}

int RichDocumentBox::selStart() const
{
    return m_sel.selection(textCursor()).start;
}

int RichDocumentBox::selLength() const
{
    return m_sel.selection(textCursor()).length;
}

void RichDocumentBox::setSelStart(int start)
{
    showSelection({qBound(0, start, m_sel.length()), 0});
}

void RichDocumentBox::setSelLength(int length)
{
    const CrLfSelection::Range cur = m_sel.selection(textCursor());
    showSelection({cur.start, qBound(0, length, m_sel.length() - cur.start)});
}

QString RichDocumentBox::selText() const
{
    return m_sel.text(m_sel.selection(textCursor()));
}

void RichDocumentBox::setSelText(const QString &plain)
{
    QTextCursor c = m_sel.cursorFor(m_sel.selection(textCursor()), false);
    c.insertText(withLf(plain));
    c.clearSelection();
    setTextCursor(c);
    m_sel.forget();
}

void RichDocumentBox::setSelColor(quint32 bgr)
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

QString RichDocumentBox::selRtf() const
{
    return m_sel.cursorFor(m_sel.selection(textCursor())).selection().toHtml();
}

void RichDocumentBox::setSelRtf(const QString &rich)
{
    QTextCursor c = m_sel.cursorFor(m_sel.selection(textCursor()), false);
    c.insertFragment(QTextDocumentFragment::fromHtml(rich, document()));
    c.clearSelection();
    setTextCursor(c);
    normalizeLineSeparators();
    m_sel.forget();
}

// Every line break a paragraph break (see CrLfSelection.h), the caret kept.
void RichDocumentBox::normalizeLineSeparators()
{
    const int caret = textCursor().position();
    if (!paragraphBreaksOnly(*document()))
        return;
    QTextCursor c(document());
    c.setPosition(qMin(caret, document()->characterCount() - 1));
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
    insertPlainText(withLf(source->text()));
}

void RichDocumentBox::setText(const QString &plain)
{
    QTextDocument *doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->setPlainText(withLf(plain));
    doc->setUndoRedoEnabled(undo);
    setTextCursor(QTextCursor(doc));
    setCurrentCharFormat(QTextCharFormat());
    m_sel.forget();
}

// The rich text is read straight into the shown document, in one edit, so
// the document is laid out once.
bool RichDocumentBox::loadFile(const QString &path)
{
    // A document is an ordinary file of sane size: a pipe or a device of the
    // same name is never read or waited for.
    const FileRead read = readFileBytes(path, maxDocumentBytes);
    if (read.status != FileRead::Status::Read)
        return false;
    const QByteArray &data = read.bytes;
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
    m_sel.forget();
    return true;
}

void RichDocumentBox::refresh()
{
    viewport()->update();
}
