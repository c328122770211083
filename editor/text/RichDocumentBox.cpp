#include "editor/text/RichDocumentBox.h"
#include "editor/text/FileBytes.h"
#include "editor/text/RtfReader.h"

#include <QStringConverter>
#include <QTextCursor>
#include <QTextDocument>

RichDocumentBox::RichDocumentBox(QWidget *parent) : CrLfSurface(parent)
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Lines break between words only. Breaking inside a word as well makes
    // Qt walk the rest of an overlong word for every line it fills, which
    // takes seconds on a long run of formatted text without a blank; such a
    // word runs past the edge instead.
    setWordWrapMode(QTextOption::WordWrap);
}

QString RichDocumentBox::text() const
{
    return withCrLf(document()->toRawText());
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
