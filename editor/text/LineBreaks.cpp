/*
 * Keeps a document's line ends as they were in its file. On loading, every break becomes a block
 * separator; the most frequent of CR LF, LF and CR (or a kind the caller gives) is stored as a
 * document property, and each block whose break differs records its kind in its user state.
 * setFileText scans the text once and passes the LF-joined lines and their break kinds to
 * setFileLines; fileText, all at once, or FileTextCopy, in steps, write each separator back as its
 * block's kind or the convention. copyLineBreaks carries both pieces of state to another document,
 * block by block.
 */
#include "editor/text/LineBreaks.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QVariant>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The document property that holds its convention, and the block state that
// holds a line break of another kind (a block without one ends in the
// convention).
constexpr char kConventionProperty[] = "scrivelLineBreak";
// -1 is also what QTextBlock::userState returns for a block never given a state, so every fresh
// block from setPlainText already ends in the convention.
constexpr int kConventionState = -1;

} // namespace

QString lineBreakText(LineBreak kind)
{
    // CrLf and any value outside the enum both fall through to CR LF.
    switch (kind) {
    case LineBreak::Lf:
        return QStringLiteral("\n");
    case LineBreak::Cr:
        return QStringLiteral("\r");
    case LineBreak::LineSeparator:
        return QString(QChar::LineSeparator);
    case LineBreak::ParagraphSeparator:
        return QString(QChar::ParagraphSeparator);
    case LineBreak::CrLf:
        break;
    }
    return QStringLiteral("\r\n");
}

namespace {

// Calls onBreak(position, length, kind) for every line break of the text.
template <class F>
void forEachBreak(const QString &text, F onBreak)
{
    const QChar *data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        // One comparison skips every character between CR and U+2028; below that range, only LF
        // and CR are breaks, so tab, form feed and the like match no branch.
        if (c > u'\r' && c < 0x2028)
            continue;
        if (c == u'\n') {
            onBreak(i, 1, LineBreak::Lf);
        } else if (c == u'\r') {
            // A CR followed by LF is one break of length two, and the LF is skipped; a lone CR,
            // including one at the very end, is a break of its own.
            if (i + 1 < size && data[i + 1] == u'\n') {
                onBreak(i, 2, LineBreak::CrLf);
                ++i;
            } else {
                onBreak(i, 1, LineBreak::Cr);
            }
        } else if (c == 0x2028) {
            onBreak(i, 1, LineBreak::LineSeparator);
        } else if (c == 0x2029) {
            onBreak(i, 1, LineBreak::ParagraphSeparator);
        }
    }
}

LineBreak majority(const std::array<qsizetype, 3> &counts)
{
    const qsizetype crLf = counts[int(LineBreak::CrLf)];
    const qsizetype lf = counts[int(LineBreak::Lf)];
    const qsizetype cr = counts[int(LineBreak::Cr)];
    // Ties go to CR LF first and then to LF: LF 2 and CR LF 2 gives CrLf, LF 3 and CR 3 gives Lf;
    // with no breaks at all it is CrLf. The counts are indexed by the enum value, so CrLf, Lf and
    // Cr must be 0 to 2.
    if (lf > crLf && lf >= cr)
        return LineBreak::Lf;
    if (cr > crLf && cr > lf)
        return LineBreak::Cr;
    return LineBreak::CrLf;
}

} // namespace

LineBreak lineBreakConvention(const QString &text)
{
    std::array<qsizetype, 3> counts{};
    forEachBreak(text, [&counts](qsizetype, int, LineBreak kind) {
        // The Unicode separators are not counted, so they never become the convention here.
        if (int(kind) < 3)
            ++counts[size_t(kind)];
    });
    return majority(counts);
}

void setFileText(QTextDocument &doc, const QString &text, std::optional<LineBreak> given)
{
    // One pass: the text with every break as one LF (which the document
    // makes a block separator), and the kind of each break in order.
    QString lines(text.size(), Qt::Uninitialized);
    // The output can only shrink, because a CR LF becomes a single LF, so a buffer the size of the
    // input is always large enough.
    QChar *out = lines.data();
    qsizetype written = 0;
    qsizetype copied = 0;
    std::vector<LineBreak> kinds;
    forEachBreak(text, [&](qsizetype at, int length, LineBreak kind) {
        std::copy(text.constData() + copied, text.constData() + at, out + written);
        written += at - copied;
        out[written++] = QLatin1Char('\n');
        copied = at + length;
        kinds.push_back(kind);
    });
    // Copies the text after the last break, then cuts the buffer to what was written.
    std::copy(text.constData() + copied, text.constData() + text.size(), out + written);
    written += text.size() - copied;
    lines.truncate(written);
    setFileLines(doc, lines, kinds, given);
}

void setFileLines(QTextDocument &doc, const QString &lines, const std::vector<LineBreak> &kinds, std::optional<LineBreak> given)
{
    std::array<qsizetype, 3> counts{};
    for (LineBreak kind : kinds)
        if (int(kind) < 3)
            ++counts[size_t(kind)];
    // The property is set before the text so it is already in place when the new blocks exist.
    const LineBreak convention = given.value_or(majority(counts));
    doc.setProperty(kConventionProperty, int(convention));
    doc.setPlainText(lines);

    // Only a file of mixed line ends needs a walk over its blocks.
    const auto odd = std::find_if(kinds.begin(), kinds.end(), [convention](LineBreak k) { return k != convention; });
    if (odd == kinds.end())
        return;
    // Break i ends block i, so the walk starts at the first differing break's block and leaves the
    // blocks before it untouched.
    QTextBlock block = doc.findBlockByNumber(int(odd - kinds.begin()));
    for (auto k = odd; k != kinds.end() && block.isValid(); ++k, block = block.next())
        if (*k != convention)
            block.setUserState(int(*k));
}

LineBreak documentLineBreak(const QTextDocument &doc)
{
    const QVariant v = doc.property(kConventionProperty);
    // A document never loaded through setFileLines counts as CR LF.
    return v.isValid() ? LineBreak(v.toInt()) : LineBreak::CrLf;
}

QString fileText(const QTextDocument &doc)
{
    const QString convention = lineBreakText(documentLineBreak(doc));
    // In the raw text, block separators are U+2029 and line separators inside a block are U+2028,
    // so the block only advances on the first kind.
    const QString raw = doc.toRawText();
    QString out;
    // Reserves about one sixteenth extra for breaks that grow to two characters.
    out.reserve(raw.size() + raw.size() / 16);
    QTextBlock block = doc.begin();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != QChar::ParagraphSeparator && c != QChar::LineSeparator)
            continue;
        out += QStringView(raw).mid(runStart, i - runStart);
        runStart = i + 1;
        if (c == QChar::LineSeparator) {
            // A line break pasted inside a line: it shows as one, it is saved as one.
            out += convention;
            continue;
        }
        const int state = block.userState();
        // A state outside the enum, such as one that other code set on the block, is written as
        // the convention.
        out += state == kConventionState || state < 0 || state > int(LineBreak::ParagraphSeparator)
                   ? convention
                   : lineBreakText(LineBreak(state));
        block = block.next();
    }
    out += QStringView(raw).mid(runStart);
    return out;
}

void copyLineBreaks(const QTextDocument &from, QTextDocument &to)
{
    to.setProperty(kConventionProperty, int(documentLineBreak(from)));
    // Stops at the shorter document; a state is written only where it differs.
    for (QTextBlock a = from.begin(), b = to.begin(); a.isValid() && b.isValid(); a = a.next(), b = b.next())
        if (a.userState() != b.userState())
            b.setUserState(a.userState());
}

QString lineBreakName(LineBreak kind)
{
    switch (kind) {
    case LineBreak::Lf:
        return QStringLiteral("lf");
    case LineBreak::Cr:
        return QStringLiteral("cr");
    case LineBreak::LineSeparator:
        return QStringLiteral("ls");
    case LineBreak::ParagraphSeparator:
        return QStringLiteral("ps");
    case LineBreak::CrLf:
        break;
    }
    return QStringLiteral("crlf");
}

std::optional<LineBreak> lineBreakNamed(const QString &name)
{
    // Matching is case-sensitive, and any name not produced by lineBreakName gives nullopt.
    for (LineBreak k : {LineBreak::CrLf, LineBreak::Lf, LineBreak::Cr, LineBreak::LineSeparator, LineBreak::ParagraphSeparator})
        if (lineBreakName(k) == name)
            return k;
    return std::nullopt;
}

FileTextCopy::FileTextCopy(const QTextDocument &doc)
    : m_block(doc.begin()), m_convention(lineBreakText(documentLineBreak(doc)))
{
    // Room for every line break as two characters: growing a long text
    // later would copy it whole in one slice.
    m_out.reserve(qsizetype(doc.characterCount()) + doc.blockCount());
}

bool FileTextCopy::step(qsizetype chars)
{
    // Whole blocks are appended until at least chars more characters exist, so one step may
    // overshoot by up to a line; once the blocks run out nothing more is added.
    const qsizetype until = m_out.size() + chars;
    while (m_block.isValid() && m_out.size() < until) {
        const QString line = m_block.text();
        if (line.contains(QChar::LineSeparator)) {
            // A line break pasted inside a line is saved as one of the convention.
            QString t = line;
            t.replace(QChar::LineSeparator, m_convention);
            m_out += t;
        } else {
            m_out += line;
        }
        const QTextBlock next = m_block.next();
        // The last block ends the document and gets no break after it.
        if (next.isValid()) {
            const int state = m_block.userState();
            if (state == kConventionState || state < 0 || state > int(LineBreak::ParagraphSeparator))
                m_out += m_convention;
            else
                m_out += lineBreakText(LineBreak(state));
        }
        m_block = next;
    }
    return done();
}
