#include "editor/text/FindEngine.h"

#include "editor/text/RichTextBox.h"

#include <QTextCursor>
#include <QTextDocument>

namespace {

// A copy of a document's raw text, kept up to date edit by edit: a user
// clicks Find Next many times in a long script, and copying the whole script
// out of the document at each click, or after each keystroke, would cost far
// more than the search. A change it cannot follow makes it read the text anew.
class DocumentMirror : public QObject
{
public:
    explicit DocumentMirror(QTextDocument &doc) : QObject(&doc), m_doc(doc)
    {
        setObjectName(QStringLiteral("findMirror"));
        connect(&doc, &QTextDocument::contentsChange, this, &DocumentMirror::follow);
    }

    static DocumentMirror &of(QTextDocument &doc)
    {
        if (auto *m = doc.findChild<DocumentMirror *>(QStringLiteral("findMirror"), Qt::FindDirectChildrenOnly))
            return *m;
        return *new DocumentMirror(doc);
    }

    const QString &text()
    {
        if (!m_valid) {
            m_raw = m_doc.toRawText();
            m_valid = true;
        }
        return m_raw;
    }

private:
    void follow(int from, int removed, int added)
    {
        if (!m_valid)
            return;
        const int length = m_doc.characterCount() - 1;
        if (from < 0 || removed < 0 || added < 0 || from + removed > m_raw.size() || from + added > length) {
            m_valid = false;
            return;
        }
        QTextCursor c(&m_doc);
        c.setPosition(from);
        c.setPosition(from + added, QTextCursor::KeepAnchor);
        m_raw.replace(from, removed, c.selectedText());
        m_valid = m_raw.size() == length;
    }

    QTextDocument &m_doc;
    QString m_raw;
    bool m_valid = false;
};

// Find Next straight on the document of the editing control, in document
// positions, where every line break is one character (two in the plain
// text). One plain-text character right of the selection start is the next
// document position: from the CR of a line end it is the LF, where no match
// of a text without line breaks can start, so the next possible start is the
// same. Search texts holding a line break take the general path.
bool findNextInDocument(RichTextBox &box, const QString &searchText)
{
    if (searchText.isEmpty())
        return false;
    for (QChar c : searchText)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;

    QTextDocument &doc = *box.document();
    const QString &raw = DocumentMirror::of(doc).text();
    const qsizetype from = qsizetype(box.textCursor().selectionStart()) + 1;
    const qsizetype found = from < raw.size() ? raw.indexOf(searchText, from, Qt::CaseSensitive) : -1;
    QTextCursor select(&doc);
    if (found >= 0) {
        select.setPosition(int(found));
        select.setPosition(int(found + searchText.size()), QTextCursor::KeepAnchor);
    }
    box.setTextCursor(select);
    return true;
}

} // namespace

void FindNext(RichTextSurface &surface, const QString &searchText)
{
    if (auto *box = dynamic_cast<RichTextBox *>(&surface); box && findNextInDocument(*box, searchText))
        return;

    const QString text = surface.text();
    const qsizetype from = qsizetype(surface.selStart()) + 1; // one right of the selection start
    qsizetype found = -1;
    if (searchText.isEmpty()) {
        // The empty text is found where the search starts, as long as that
        // is still a character of the text.
        if (from < text.size())
            found = from;
    } else if (from < text.size()) {
        found = text.indexOf(searchText, from, Qt::CaseSensitive);
    }
    if (found >= 0) {
        surface.setSelStart(int(found));
        surface.setSelLength(int(searchText.size()));
    } else {
        surface.setSelStart(0);
        surface.setSelLength(0);
    }
}
