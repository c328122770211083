/*
 * Turns RTF bytes into a QTextDocument through one cursor, in a single loop over the data with no
 * recursion. A stack of GroupState copies follows the braces: opening a group copies the top state
 * and closing one pops it, so formatting set inside a group ends with it. Each control word either
 * changes the top state, switches the group's destination (font table, colour table, skipped), or
 * emits characters. Characters collect in a pending run that is inserted only when the character
 * format changes or a paragraph ends, so each run of uniform text costs one insertion. The font
 * and colour tables fill the lookups that charFormat uses.
 */
#include "editor/text/RtfReader.h"

#include <QColor>
#include <QHash>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>
#include <cctype>
#include <vector>

// A reader for the rich text that word processors save: groups, the font and
// colour tables, character and paragraph formatting, special characters, and
// everything else skipped quietly so that no control word ever shows as text.
// It works on bytes in one pass and never recurses, so malformed, deeply
// nested or truncated input only ends the document early.

namespace {

// Characters 0x80..0x9F of the Windows western code page, the default of
// rich-text files; the rest of the upper half matches Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Bytes below 0x80 are ASCII and pass through unchanged, as do 0xA0..0xFF; only 0x80..0x9F go
// through the table.
QChar fromCodePage(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kCp1252High[byte - 0x80]);
    return QChar(static_cast<char16_t>(byte));
}

// Where the text of the current group goes; it is inherited by nested groups because each group
// starts as a copy of its parent.
enum class Destination { Text, FontTable, ColorTable, Skip };

// The formatting in force inside one group; openGroup copies it and closeGroup discards the copy,
// which restores the outer group's formatting.
struct GroupState
{
    Destination dest = Destination::Text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int vertical = 0; // -1 sub, 1 super
    int fontSize = 0; // half points; 0: the document's default
    int color = 0;    // index into the colour table; 0: automatic
    int highlight = 0;
    // Index into the font table; -1 means the document's default font from \deff.
    int font = -1;
    int unicodeSkip = 1; // fallback characters after \uN
    Qt::Alignment align = Qt::AlignLeft;
    int leftIndent = 0; // twips
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0; // twips
    int spaceAfter = 0;

    void plain()
    {
        bold = italic = underline = strike = false;
        vertical = fontSize = color = highlight = 0;
        font = -1;
    }
    // Resets paragraph formatting only, leaving character formatting alone.
    void pard()
    {
        align = Qt::AlignLeft;
        leftIndent = rightIndent = firstIndent = spaceBefore = spaceAfter = 0;
    }
};

// Groups whose text is not part of the document.
const QHash<QByteArray, bool> &skippedDestinations()
{
    // A hash used as a set, built once on first call and shared afterwards.
    static const QHash<QByteArray, bool> words = [] {
        QHash<QByteArray, bool> h;
        for (const char *w :
             {"stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf", "footer",
              "footerl", "footerr", "footerf", "footnote", "annotation", "atnid", "atnauthor", "fldinst",
              "xe", "tc", "bkmkstart", "bkmkend", "listtable", "listoverridetable", "revtbl", "rsidtbl",
              "generator", "themedata", "colorschememapping", "datastore", "latentstyles", "pgdsctbl",
              "filetbl", "nonshppict", "shpinst", "template", "docvar", "xmlnstbl", "mmathPr", "datafield",
              "objdata", "private", "userprops", "fchars", "lchars", "pnseclvl", "themelang", "blipuid",
              "passwordhash", "wgrffmtfilter", "defchp", "defpap", "author", "operator", "title",
              "subject", "keywords", "comment", "doccomm", "company", "falt", "panose", "fname"})
            h.insert(w, true);
        return h;
    }();
    return words;
}

class RtfParser
{
public:
    // Holds a reference to the data, so the bytes must outlive the parser. The cursor starts at
    // the beginning of the document.
    RtfParser(const QByteArray &data, QTextDocument &doc) : m_data(data), m_cursor(&doc) {}

    void run()
    {
        // One edit block for the whole document: outside one, every insertion
        // lays out its paragraph again to place the cursor, and a paragraph
        // with many formatting changes takes quadratic time.
        m_cursor.beginEditBlock();
        const qsizetype n = m_data.size();
        qsizetype i = 0;
        while (i < n && !m_done) {
            const auto ch = static_cast<unsigned char>(m_data.at(i));
            if (ch == '{') {
                m_fallback = 0;
                openGroup();
                ++i;
            } else if (ch == '}') {
                m_fallback = 0;
                closeGroup();
                ++i;
            } else if (ch == '\\') {
                // controlWord returns the index after the whole word, its parameter and its
                // delimiting space.
                i = controlWord(i + 1);
            } else if (ch == '\r' || ch == '\n') {
                ++i;
            } else {
                if (m_fallback > 0)
                    --m_fallback;
                else if (ch == '\t')
                    text(QChar(u'\t'));
                else if (ch >= 0x20)
                    text(fromCodePage(ch));
                ++i;
            }
        }
        flush();
        m_cursor.setBlockFormat(blockFormat());
        m_cursor.endEditBlock();
    }

private:
    // Bounds the group stack; braces nested deeper are only counted, so their formatting applies
    // to the deepest kept group.
    static constexpr std::size_t kMaxDepth = 4096;

    GroupState &state() { return m_stack.back(); }

    void openGroup()
    {
        // The unpushed group is counted so that its closing brace pops nothing.
        if (m_stack.size() >= kMaxDepth) {
            ++m_overflow;
            return;
        }
        m_stack.push_back(m_stack.back());
    }

    void closeGroup()
    {
        // A brace closing a group that was never pushed only lowers the count.
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        // A stray closing brace at the outermost level has nothing to pop and is ignored.
        if (m_stack.size() <= 1)
            return;
        // A font entry still open when its table closes is saved as it stands, without needing its
        // semicolon.
        if (state().dest == Destination::FontTable && m_fontNumber >= 0)
            endFontEntry();
        // Popping can change the format, so text collected under the inner group is inserted first
        // with the inner group's format.
        flushIfFormatChanges([&] { m_stack.pop_back(); });
        // The stack starts with one base state and the document's opening brace pushes a second,
        // so returning to one means the document is complete and later bytes are ignored.
        if (m_stack.size() == 1) // the document's own group has closed
            m_done = true;
    }

    // Reads a control word or symbol starting after its backslash; returns the
    // index after it.
    qsizetype controlWord(qsizetype i)
    {
        const qsizetype n = m_data.size();
        if (i >= n)
            return i;
        const auto first = static_cast<unsigned char>(m_data.at(i));
        // A non-letter after the backslash is a control symbol such as \' or \{.
        if (!std::isalpha(first))
            return controlSymbol(i);

        const qsizetype wordStart = i;
        // At most 32 letters are read as the word; any letters after that are read as ordinary
        // text.
        while (i < n && std::isalpha(static_cast<unsigned char>(m_data.at(i))) && i - wordStart < 32)
            ++i;
        const QByteArray word = m_data.mid(wordStart, i - wordStart);
        bool hasParam = false;
        bool negative = false;
        long long param = 0;
        // A hyphen counts as a minus sign only when a digit follows it; otherwise it stays in the
        // data.
        if (i < n && m_data.at(i) == '-' && i + 1 < n && std::isdigit(static_cast<unsigned char>(m_data.at(i + 1)))) {
            negative = true;
            ++i;
        }
        int digits = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(m_data.at(i)))) {
            // Digits past the tenth are consumed but ignored, so a very long number cannot
            // overflow the long long.
            if (digits++ < 10)
                param = param * 10 + (m_data.at(i) - '0');
            hasParam = true;
            ++i;
        }
        // One space after a control word is its delimiter and belongs to it, not to the text.
        if (i < n && m_data.at(i) == ' ')
            ++i;
        if (negative)
            param = -param;
        // Clamping keeps the later cast to int exact, e.g. \fs99999999999 becomes 2147483647
        // before the size clamp.
        param = std::clamp(param, -2147483647LL, 2147483647LL);

        if (word == "bin") {
            // Raw binary data: its bytes are not rich text at all.
            return std::min(n, i + static_cast<qsizetype>(std::max(0LL, param)));
        }
        if (m_fallback > 0) {
            --m_fallback;
            return i;
        }
        apply(word, hasParam, static_cast<int>(param));
        return i;
    }

    qsizetype controlSymbol(qsizetype i)
    {
        const char sym = m_data.at(i);
        if (sym == '\'') {
            // Two hex digits; a broken escape shows nothing of itself.
            qsizetype end = i + 1;
            // Reads at most two hex digits; with fewer the escape is consumed but emits nothing,
            // though it still counts against a fallback.
            while (end < m_data.size() && end < i + 3 && std::isxdigit(static_cast<unsigned char>(m_data.at(end))))
                ++end;
            if (m_fallback > 0)
                --m_fallback;
            else if (end == i + 3)
                text(fromCodePage(static_cast<unsigned char>(m_data.mid(i + 1, 2).toInt(nullptr, 16))));
            return end;
        }
        if (m_fallback > 0) {
            --m_fallback;
            return i + 1;
        }
        switch (sym) {
        case '\\':
        case '{':
        case '}':
            text(QChar(QLatin1Char(sym)));
            break;
        case '~':
            text(QChar(0x00A0));
            break;
        case '_':
            text(QChar(0x2011));
            break;
        // \* marks the rest of the current group as ignorable, so its text and control words are
        // dropped until the group closes.
        case '*':
            state().dest = Destination::Skip;
            break;
        // A backslash followed by a line end is a paragraph break, like \par.
        case '\r':
        case '\n':
            paragraph();
            break;
        case '\t':
            text(QChar(u'\t'));
            break;
        default: // \- (optional hyphen), \| and anything unknown: nothing to show
            break;
        }
        return i + 1;
    }

    void apply(const QByteArray &w, bool hasParam, int p)
    {
        GroupState &s = state();
        // A toggle without a parameter or with a non-zero one switches on: \b is bold, \b0 ends
        // it.
        const bool on = !hasParam || p != 0;

        // Inside the font table only \f and skipped destinations matter; \f starts a new entry and
        // saves the previous one.
        if (s.dest == Destination::FontTable) {
            if (w == "f") {
                if (m_fontNumber >= 0)
                    endFontEntry();
                m_fontNumber = p;
                m_fontName.clear();
                return;
            }
            // A word on the skip list switches the current group to Skip, so nothing more in that
            // group reaches the font table.
            if (skippedDestinations().contains(w))
                s.dest = Destination::Skip;
            return; // family, charset, pitch: not needed
        }
        // Colour components only collect here; text() adds the colour to the table at each
        // semicolon.
        if (s.dest == Destination::ColorTable) {
            int *component = w == "red" ? &m_red : w == "green" ? &m_green : w == "blue" ? &m_blue : nullptr;
            if (component) {
                *component = p;
                m_colorSet = true;
            }
            return;
        }
        // A skipped group ignores every control word, and its nested groups inherit the Skip
        // destination.
        if (s.dest == Destination::Skip)
            return;

        if (w == "fonttbl") {
            s.dest = Destination::FontTable;
            m_fontNumber = -1;
        } else if (w == "colortbl") {
            s.dest = Destination::ColorTable;
            // A second colour table replaces the first instead of adding to it.
            m_colors.clear();
            m_red = m_green = m_blue = 0;
            m_colorSet = false;
        } else if (skippedDestinations().contains(w)) {
            s.dest = Destination::Skip;
        } else if (w == "par" || w == "sect" || w == "page" || w == "row" || w == "line") {
            paragraph();
        } else if (w == "tab" || w == "cell") {
            text(QChar(u'\t'));
        } else if (w == "u") {
            const bool valid = p >= -32768 && p <= 65535;
            text(QChar(valid ? static_cast<char16_t>(p < 0 ? p + 65536 : p) : char16_t(0xFFFD)));
            m_fallback = s.unicodeSkip;
        } else if (w == "uc") {
            s.unicodeSkip = std::max(0, p);
        } else if (w == "emdash") {
            text(QChar(0x2014));
        } else if (w == "endash") {
            text(QChar(0x2013));
        } else if (w == "bullet") {
            text(QChar(0x2022));
        } else if (w == "lquote") {
            text(QChar(0x2018));
        } else if (w == "rquote") {
            text(QChar(0x2019));
        } else if (w == "ldblquote") {
            text(QChar(0x201C));
        } else if (w == "rdblquote") {
            text(QChar(0x201D));
        } else if (w == "emspace" || w == "enspace" || w == "qmspace") {
            text(QChar(u' '));
        } else if (w == "deff") {
            m_defaultFont = p;
        } else if (w == "pard") {
            // Other paragraph words (\ql, \li and the rest) change only the current group, so a
            // closing brace undoes them.
            s.pard();
        } else if (w == "ql") {
            s.align = Qt::AlignLeft;
        } else if (w == "qc") {
            s.align = Qt::AlignHCenter;
        } else if (w == "qr") {
            s.align = Qt::AlignRight;
        } else if (w == "qj") {
            s.align = Qt::AlignJustify;
        } else if (w == "li") {
            s.leftIndent = p;
        } else if (w == "ri") {
            s.rightIndent = p;
        } else if (w == "fi") {
            s.firstIndent = p;
        } else if (w == "sb") {
            s.spaceBefore = p;
        } else if (w == "sa") {
            s.spaceAfter = p;
        } else {
            character(w, hasParam, p, on);
        }
    }

    void character(const QByteArray &w, bool hasParam, int p, bool on)
    {
        flushIfFormatChanges([&] {
            GroupState &s = state();
            // Each change runs inside flushIfFormatChanges, so text before it keeps the format it
            // was collected under. \fs without a parameter means 24 half points (12 pt), and the
            // clamp limits it to 3276 (1638 pt); \fs0 goes back to the default size.
            if (w == "plain")
                s.plain();
            else if (w == "b")
                s.bold = on;
            else if (w == "i")
                s.italic = on;
            else if (w == "ul" || w == "uld" || w == "uldb" || w == "uldash" || w == "ulw" || w == "ulwave" ||
                     w == "ulth")
                s.underline = on;
            else if (w == "ulnone")
                s.underline = false;
            else if (w == "strike")
                s.strike = on;
            else if (w == "super")
                s.vertical = 1;
            else if (w == "sub")
                s.vertical = -1;
            else if (w == "nosupersub")
                s.vertical = 0;
            else if (w == "fs")
                s.fontSize = hasParam ? std::clamp(p, 0, 3276) : 24;
            else if (w == "cf")
                s.color = p;
            else if (w == "highlight" || w == "cb")
                s.highlight = p;
            else if (w == "f")
                s.font = p;
            // Anything else: a control word this reader does not need.
        });
    }

    // Runs a change to the group state and inserts the pending text first when the change alters
    // the character format; a control word that changes nothing leaves the run growing.
    template<class F>
    void flushIfFormatChanges(F change)
    {
        const QTextCharFormat before = charFormat();
        change();
        if (!m_pending.isEmpty() && charFormat() != before)
            flush();
    }

    // Saves the collected name under the current font number, dropping a trailing semicolon and
    // surrounding spaces; an empty name is not saved, and a repeated number overwrites the earlier
    // entry.
    void endFontEntry()
    {
        QString name = m_fontName.trimmed();
        if (name.endsWith(QLatin1Char(';')))
            name.chop(1);
        if (!name.isEmpty())
            m_fonts.insert(m_fontNumber, name.trimmed());
        m_fontNumber = -1;
        m_fontName.clear();
    }

    // Routes one character by destination: a font name, a colour-table separator, nothing, or the
    // pending document text.
    void text(QChar c)
    {
        GroupState &s = state();
        if (s.dest == Destination::FontTable) {
            if (c == QLatin1Char(';')) {
                if (m_fontNumber >= 0)
                    endFontEntry();
            } else {
                m_fontName += c;
            }
            return;
        }
        if (s.dest == Destination::ColorTable) {
            if (c == QLatin1Char(';')) {
                // An entry with no component given (";" alone) is stored as an invalid QColor,
                // which charFormat treats as automatic colour; components are clamped to 0..255.
                m_colors.push_back(m_colorSet ? QColor(std::clamp(m_red, 0, 255), std::clamp(m_green, 0, 255),
                                                       std::clamp(m_blue, 0, 255))
                                              : QColor());
                m_red = m_green = m_blue = 0;
                m_colorSet = false;
            }
            return;
        }
        if (s.dest == Destination::Skip)
            return;
        // The run takes the format in force at its first character; flushIfFormatChanges makes
        // sure it stays valid for the rest of the run.
        if (m_pending.isEmpty())
            m_pendingFormat = charFormat();
        m_pending += c;
    }

    void paragraph()
    {
        // Paragraph breaks inside tables or skipped groups are ignored.
        if (state().dest != Destination::Text)
            return;
        flush();
        // The paragraph being closed gets the paragraph format in force at its \par, and the new
        // block starts with a copy that its own \par or the end of run() replaces.
        m_cursor.setBlockFormat(blockFormat());
        m_cursor.insertBlock(blockFormat(), charFormat());
    }

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        m_cursor.insertText(m_pending, m_pendingFormat);
        m_pending.clear();
    }

    // An index outside the table, including any index when there is no table, gives an invalid
    // colour, and no colour is set.
    QColor color(int index) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_colors.size())
            return {};
        return m_colors[static_cast<std::size_t>(index)];
    }

    // Built fresh from the top group state each time, so comparing two results shows whether a
    // control word changed the format.
    QTextCharFormat charFormat() const
    {
        const GroupState &s = m_stack.back();
        QTextCharFormat f;
        f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(s.italic);
        f.setFontUnderline(s.underline);
        f.setFontStrikeOut(s.strike);
        if (s.vertical != 0)
            f.setVerticalAlignment(s.vertical > 0 ? QTextCharFormat::AlignSuperScript
                                                  : QTextCharFormat::AlignSubScript);
        if (s.fontSize > 0)
            f.setFontPointSize(s.fontSize / 2.0);
        // Without its own \f, text uses the \deff font, which only applies if the font table
        // defined that number.
        const int fontIndex = s.font >= 0 ? s.font : m_defaultFont;
        if (const auto it = m_fonts.constFind(fontIndex); it != m_fonts.cend())
            f.setFontFamilies({*it});
        if (const QColor c = color(s.color); c.isValid())
            f.setForeground(c);
        // Highlight index 0 means no background, even when entry 0 of the table holds a colour.
        if (const QColor c = color(s.highlight); s.highlight > 0 && c.isValid())
            f.setBackground(c);
        return f;
    }

    // Negative indents and spacings are clamped to zero except the first-line indent, which may
    // hang. At 15 twips per pixel, \li480 gives a 32 px left margin; with \fi-240 the tab stop
    // lands at min(240, 480) / 15 = 16 px past the first line's start, which is the left margin.
    QTextBlockFormat blockFormat() const
    {
        const GroupState &s = m_stack.back();
        QTextBlockFormat f;
        f.setAlignment(s.align);
        // Indents are in twips; a twip is 1/15 pixel.
        f.setLeftMargin(std::max(0, s.leftIndent) / 15.0);
        f.setRightMargin(std::max(0, s.rightIndent) / 15.0);
        f.setTextIndent(s.firstIndent / 15.0);
        f.setTopMargin(std::max(0, s.spaceBefore) / 15.0);
        f.setBottomMargin(std::max(0, s.spaceAfter) / 15.0);
        // A hanging first line (\fi-240\li480 \bullet\tab text) tabs to the
        // left indent, so its text lines up with the lines that wrap below it.
        // Qt counts tab positions from where the first line starts.
        if (s.firstIndent < 0 && s.leftIndent > 0)
            f.setTabPositions({QTextOption::Tab(std::min(-s.firstIndent, s.leftIndent) / 15.0, QTextOption::LeftTab)});
        return f;
    }

    const QByteArray &m_data;
    QTextCursor m_cursor;
    // Starts with one base state that stands outside every group; the document's opening brace
    // pushes the first copy.
    std::vector<GroupState> m_stack{GroupState{}};
    // Number of currently open groups that lie beyond kMaxDepth and were not pushed.
    std::size_t m_overflow = 0;
    bool m_done = false;
    int m_fallback = 0; // characters still to skip after \uN

    // Font number to family name, filled from the font table.
    QHash<int, QString> m_fonts;
    int m_defaultFont = 0;
    // Number of the font entry being read, or -1 between entries.
    int m_fontNumber = -1;
    QString m_fontName;

    std::vector<QColor> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    // Whether any of \red, \green or \blue appeared since the last semicolon.
    bool m_colorSet = false;

    // Text collected but not yet inserted, all in m_pendingFormat.
    QString m_pending;
    QTextCharFormat m_pendingFormat;
};

} // namespace

bool readRtf(const QByteArray &data, QTextDocument &doc)
{
    // Anything not starting with the RTF header is rejected before the document is touched.
    if (!data.startsWith("{\\rtf"))
        return false;
    // A document being read has nothing to undo into; recording every
    // insertion would only cost time and memory.
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    // The parser is a temporary, so the reference it holds to data never outlives this call.
    RtfParser(data, doc).run();
    // The document's earlier undo setting is put back once reading has finished.
    doc.setUndoRedoEnabled(undo);
    return true;
}
