#pragma once

#include <QString>
#include <QTextCursor>

class QTextDocument;

// Plain-text offsets over a document whose line breaks are block separators
// only: each separator counts as the two characters CR LF, as callers of the
// editing surfaces see the text. Both directions take a few look-ups, never a
// walk over the text.
//
// It also keeps the selection as last set in plain-text terms: a start or end
// inside a CR LF has no document cursor of its own, so the plain-text range is
// remembered for as long as the shown cursor is still the one it mapped to.
class CrLfSelection
{
public:
    struct Range
    {
        int start;
        int length;
    };

    explicit CrLfSelection(QTextDocument &doc) : m_doc(doc) {}

    // The plain-text length of the document.
    int length() const;
    // Document position of a plain-text offset. An offset between CR and LF
    // has no position of its own: it goes before the separator or, rounding
    // up, after.
    int docPosition(int offset, bool roundUp) const;
    int offset(int docPos) const;

    // Outward: a half-selected line break counts as selected (for showing);
    // inward: it is kept (for replacing, so no line break is half removed).
    QTextCursor cursorFor(Range r, bool outward = true) const;
    // The selection of the shown cursor in plain-text terms.
    Range selection(const QTextCursor &shown) const;
    // The cursor to show for r; r is remembered with it.
    QTextCursor select(Range r);
    // The shown cursor after select(); it may differ from the one handed out.
    void shown(const QTextCursor &c);
    // The document changed: remembered ranges no longer hold.
    void forget() { m_valid = false; }
    // The plain text of r, a half-selected line break cut back.
    QString text(Range r) const;

private:
    QTextDocument &m_doc;
    Range m_range{0, 0};
    int m_anchor = -1;
    int m_position = -1;
    bool m_valid = false;
};

// Plain text with CR LF line breaks from any text with LF, CR LF, CR or the
// Unicode line and paragraph separators.
QString withCrLf(const QString &text);

// Text for QTextCursor::insertText, which turns each LF into a block separator.
QString withLf(const QString &text);

// A line break inside a paragraph would be a second kind of line break for the
// offset arithmetic; every one is made a paragraph break, in one edit. Returns
// whether there was any.
bool paragraphBreaksOnly(QTextDocument &doc);
