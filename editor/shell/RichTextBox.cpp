/*
 * Wraps a plain-text QTextEdit whose callers see its content as CR LF text. Offsets, lengths and
 * selections are counted in that external form, where each line break is two characters, and are
 * mapped to document positions, where a break is one. remember() caches a range together with the
 * cursor it produced, so a range ending between CR and LF reads back exactly until the cursor or
 * the content changes. Colours cross the interface packed as 0xBBGGRR.
 */
#include "RichTextBox.h"
#include "RtfReader.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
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
    // The low byte is red, so 0x0000FF gives pure red and 0xFF0000 pure blue.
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
    return s;
}

} // namespace

RichTextBox::RichTextBox(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    // Any edit or format change discards the cached external selection.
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
    setCurrentFont(designFont());
}

QString RichTextBox::toCrLf(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A lone CR and a CR LF pair each become one CR LF. For example "a\rb" gives "a\r\nb",
        // while "a\r\nb" stays as it is.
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

int RichTextBox::extLength() const
{
    const QString raw = rawText();
    int n = 0;
    for (QChar c : raw)
        n += isBreak(c) ? 2 : 1;
    return n;
}

// Document position of a plain-text offset. An offset between CR and LF has
// no position of its own: it goes before the separator or, rounding up, after.
int RichTextBox::docPosition(int offset, bool roundUp) const
{
    const QString raw = rawText();
    int ext = 0;
    for (int i = 0; i < raw.size(); ++i) {
        // Trace for raw "a\nb" with offset 2 (between CR and LF): at i=1, ext is 1 and the break's
        // width 2 overshoots, so the result is 1, or 2 when rounding up. Offset 3 returns 2.
        if (ext >= offset)
            return i;
        const int w = isBreak(raw.at(i)) ? 2 : 1;
        if (ext + w > offset)
            return roundUp ? i + 1 : i;
        ext += w;
    }
    // Offsets at or past the external length map to the end of the document.
    return int(raw.size());
}

int RichTextBox::extOffset(int docPos) const
{
    const QString raw = rawText();
    int ext = 0;
    for (int i = 0; i < docPos && i < raw.size(); ++i)
        ext += isBreak(raw.at(i)) ? 2 : 1;
    return ext;
}

RichTextBox::Range RichTextBox::extSelection() const
{
    const QTextCursor c = textCursor();
    // The cache is used only while the widget's cursor is still exactly the one remember() set.
    if (m_valid && c.anchor() == m_anchor && c.position() == m_position)
        return m_ext;
    const int a = extOffset(c.selectionStart());
    const int b = extOffset(c.selectionEnd());
    return {a, b - a};
}

QTextCursor RichTextBox::cursorFor(Range r, bool outward) const
{
    QTextCursor c(document());
    // With outward set, the start rounds down and the end rounds up, so a half-selected break is
    // included. Otherwise the start rounds up and the end rounds down, with qMax keeping b ≥ a.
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
    // Anchor and position are read back from the widget's cursor, because that is what
    // extSelection later compares against.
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
    // The start is clamped to 0..extLength, and the selection becomes empty.
    remember({qBound(0, start, extLength()), 0});
}

void RichTextBox::setSelLength(int length)
{
    const Range cur = extSelection();
    // The length is clamped so that start plus length never passes the external end.
    remember({cur.start, qBound(0, length, extLength() - cur.start)});
}

QString RichTextBox::selText() const
{
    const Range r = extSelection();
    // Cut from the CR LF text, so the range's offsets line up with the characters returned.
    return text().mid(r.start, r.length);
}

void RichTextBox::setSelText(const QString &plain)
{
    QTextCursor c = cursorFor(extSelection(), false);
    // insertText turns each LF into a block separator, which text() reports back as one CR LF.
    c.insertText(toLf(plain));
    c.clearSelection();
    setTextCursor(c);
    m_valid = false;
}

void RichTextBox::setSelColor(quint32 bgr)
{
    const Range r = extSelection();
    QTextCursor c = cursorFor(r);
    // With nothing selected, the colour is not applied and the cached range stays untouched.
    if (!c.hasSelection())
        return;
    QTextCharFormat f;
    f.setForeground(fromBgr(bgr));
    c.mergeCharFormat(f);
    // The format change emitted contentsChange and cleared the cache, so the same range and cursor
    // are re-established.
    remember(r);
}

quint32 RichTextBox::colorAt(int offset) const
{
    QTextCursor c(document());
    c.setPosition(docPosition(offset, false));
    // Selecting the one character after the offset makes charFormat report that character's own
    // format.
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    const QTextCharFormat f = c.charFormat();
    // A character with no explicit colour reports the palette's text colour.
    if (!f.hasProperty(QTextFormat::ForegroundBrush))
        return toBgr(palette().color(QPalette::Text));
    return toBgr(f.foreground().color());
}

QString RichTextBox::selRtf() const
{
    // Returns HTML of the selected fragment.
    return cursorFor(extSelection()).selection().toHtml();
}

void RichTextBox::setSelRtf(const QString &rich)
{
    QTextCursor c = cursorFor(extSelection(), false);
    c.insertFragment(QTextDocumentFragment::fromHtml(rich, document()));
    c.clearSelection();
    setTextCursor(c);
    m_valid = false;
}

void RichTextBox::setText(const QString &plain)
{
    // A fresh document format: the old content's colours must not carry over
    // to the new text through the cursor's current format.
    QTextDocument *doc = document();
    doc->clear();
    QTextCursor c(doc);
    // Both the character and the block format are reset before inserting, so nothing from the
    // previous document styles the new text.
    c.setCharFormat(QTextCharFormat());
    c.setBlockCharFormat(QTextCharFormat());
    c.insertText(toLf(plain));
    c.movePosition(QTextCursor::Start);
    setTextCursor(c);
    setCurrentCharFormat(QTextCharFormat());
    m_valid = false;
}

bool RichTextBox::loadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    // Content starting with "{\rtf" is parsed into a scratch document with the same default font,
    // then copied in. Any other content is decoded with the system codec.
    if (data.startsWith("{\\rtf")) {
        QTextDocument doc;
        doc.setDefaultFont(document()->defaultFont());
        // A failed parse returns before the current content is cleared, so the box keeps its text.
        if (!readRtf(data, doc))
            return false;
        document()->clear();
        QTextCursor c(document());
        c.insertFragment(QTextDocumentFragment(&doc));
        c.movePosition(QTextCursor::Start);
        setTextCursor(c);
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
                // Ignoring the override while reporting it handled leaves the key to the shortcut
                // system. The matching enabled action then runs, and QTextEdit never sees the key.
                if (a->isEnabled() && a->shortcut() == pressed) {
                    e->ignore();
                    return true;
                }
            }
        }
    }
    return QTextEdit::event(e);
}
