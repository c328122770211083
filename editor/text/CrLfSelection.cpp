/*
 * Maps offsets in a CR LF form of a QTextDocument, where each block break counts as two
 * characters, to the document's own positions, where it counts as one, and back. cursorFor, select
 * and text build on docPosition and offset. select records the shown cursor, so selection can
 * return a range that splits a CR LF pair.
 */
#include "editor/text/CrLfSelection.h"

#include <QTextBlock>
#include <QTextDocument>

int CrLfSelection::length() const
{
    // Example: blocks "ab" and "cd" give 5 characters without the final separator, plus one break,
    // so 6, as in "ab\r\ncd".
    return m_doc.characterCount() - 1 + m_doc.blockCount() - 1;
}

int CrLfSelection::docPosition(int offset, bool roundUp) const
{
    if (offset <= 0)
        return 0;
    if (offset >= length())
        return m_doc.characterCount() - 1;
    // The last block that starts at or before the offset.
    int lo = 0;
    int hi = m_doc.blockCount() - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        // A block's CR LF start is its position plus one for each break before it, which is its
        // block number.
        if (m_doc.findBlockByNumber(mid).position() + mid <= offset)
            lo = mid;
        else
            hi = mid - 1;
    }
    const QTextBlock block = m_doc.findBlockByNumber(lo);
    const int within = offset - (block.position() + lo);
    const int textLength = block.length() - 1;
    if (within <= textLength)
        return block.position() + within;
    // The offset lies between CR and LF. For example, offset 3 in "ab\r\ncd" gives 2, or 3 with
    // roundUp, which is the next block's start.
    return block.position() + textLength + (roundUp ? 1 : 0);
}

int CrLfSelection::offset(int docPos) const
{
    const QTextBlock block = m_doc.findBlock(docPos);
    // A position past the end finds no block, so the last block's number is used.
    return docPos + (block.isValid() ? block.blockNumber() : m_doc.blockCount() - 1);
}

QTextCursor CrLfSelection::cursorFor(Range r, bool outward) const
{
    QTextCursor c(&m_doc);
    // When not outward, the start rounds up and the end down so the cursor stays inside the range;
    // outward does the reverse.
    const int a = docPosition(r.start, !outward);
    const int b = r.length > 0 ? qMax(a, docPosition(r.start + r.length, outward)) : a;
    c.setPosition(a);
    c.setPosition(b, QTextCursor::KeepAnchor);
    return c;
}

CrLfSelection::Range CrLfSelection::selection(const QTextCursor &shown) const
{
    // If the cursor is unchanged since select or shown, the stored range keeps a half CR LF that
    // document positions cannot express.
    if (m_valid && shown.anchor() == m_anchor && shown.position() == m_position)
        return m_range;
    const int a = offset(shown.selectionStart());
    const int b = offset(shown.selectionEnd());
    return {a, b - a};
}

QTextCursor CrLfSelection::select(Range r)
{
    const QTextCursor c = cursorFor(r);
    m_range = r;
    shown(c);
    return c;
}

void CrLfSelection::shown(const QTextCursor &c)
{
    m_anchor = c.anchor();
    m_position = c.position();
    m_valid = true;
}

QString CrLfSelection::text(Range r) const
{
    if (r.length <= 0)
        return QString();
    const QTextCursor c = cursorFor(r, true);
    const int from = offset(c.selectionStart());
    // The outward cursor may begin before r.start, at from, so the slice skips that many
    // characters.
    return withCrLf(c.selectedText()).mid(r.start - from, r.length);
}

QString withCrLf(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            out += QLatin1String("\r\n");
            // A CR followed by LF is one break.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString withLf(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    s.replace(QChar::LineSeparator, QLatin1Char('\n'));
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return s;
}

bool paragraphBreaksOnly(QTextDocument &doc)
{
    const QString separator(QChar::LineSeparator);
    QTextCursor found = doc.find(separator);
    if (found.isNull())
        return false;
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    // Inserting "\n" splits the block; the edit block makes all replacements a single undo step.
    while (!found.isNull()) {
        found.insertText(QStringLiteral("\n"));
        found = doc.find(separator, found);
    }
    edit.endEditBlock();
    return true;
}
