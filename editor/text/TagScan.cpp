#include "editor/text/TagScan.h"

#include "editor/text/RichTextSurface.h"

#include <QColor>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QTextEdit>

std::vector<TagSpan> FindTags(const QString &text)
{
    std::vector<TagSpan> tags;
    qsizetype from = 0;
    for (;;) {
        const qsizetype p = text.indexOf(QLatin1Char('<'), from);
        if (p < 0)
            break;
        const qsizetype q = text.indexOf(QLatin1Char('>'), p);
        if (q < 0) {
            tags.push_back({p, text.size() - p});
            break;
        }
        tags.push_back({p, q - p + 1});
        // The next search starts at the ">" that closed this tag, so the text
        // between two tags is never taken for one.
        from = q;
    }
    return tags;
}

namespace {

// A surface backed by a Qt text document is coloured on its document directly, in one edit
// block: going through the offset-based selection calls once per tag would
// cost a walk over the whole text each time. Line breaks are one character in
// the document, but "<" and ">" never are line breaks, so the tags found in the
// document's own text are the same characters as in the CR LF text.
void highlightDocument(QTextDocument &doc)
{
    const QString raw = doc.toRawText();
    const std::vector<TagSpan> tags = FindTags(raw);
    if (tags.empty())
        return;
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    QTextCursor c(&doc);
    c.beginEditBlock();
    for (const TagSpan &t : tags) {
        c.setPosition(int(t.start));
        c.setPosition(int(t.start + t.length), QTextCursor::KeepAnchor);
        c.mergeCharFormat(red);
    }
    c.endEditBlock();
}

} // namespace

void HighlightTags(RichTextSurface &surface)
{
    if (auto *edit = dynamic_cast<QPlainTextEdit *>(&surface)) {
        highlightDocument(*edit->document());
        return;
    }
    if (auto *edit = dynamic_cast<QTextEdit *>(&surface)) {
        highlightDocument(*edit->document());
        return;
    }
    // Any other surface: select and colour each tag, then give the user back
    // the selection they had.
    const int oldStart = surface.selStart();
    const int oldLength = surface.selLength();
    for (const TagSpan &t : FindTags(surface.text())) {
        surface.setSelStart(int(t.start));
        surface.setSelLength(int(t.length));
        surface.setSelColor(colors::red);
    }
    surface.setSelStart(oldStart);
    surface.setSelLength(oldLength);
}
