#include "editor/text/PerlHighlighter.h"

#include "editor/text/RichTextBox.h"
#include "editor/text/RichTextSurface.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

// What a block keeps for the colouring, packed: its end state and whether it
// is shown coloured.
constexpr int kColoured = 1 << 30;
constexpr int kStateMask = kColoured - 1;

// -1 while the block has not been read.
int stored(const QTextBlock &block)
{
    const auto *d = dynamic_cast<const ColouredLine *>(block.userData());
    return d ? d->state : -1;
}

ColouredLine *lineData(QTextBlock &block)
{
    auto *d = dynamic_cast<ColouredLine *>(block.userData());
    if (!d) {
        d = new ColouredLine(-1);
        block.setUserData(d);
    }
    return d;
}

void store(QTextBlock &block, int packed)
{
    lineData(block)->state = packed;
}

// An edit re-reads at most this many lines at once beyond what is on screen;
// the quiet reading takes the rest.
constexpr int kEditLines = 400;
// How long one slice of quiet reading may take.
constexpr qint64 kSliceNs = 4 * 1000 * 1000;

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

bool isTagColoured(const QTextCharFormat &f)
{
    if (!f.hasProperty(QTextFormat::ForegroundBrush) || f.foreground().style() == Qt::NoBrush)
        return false;
    const QColor c = f.foreground().color();
    return c.red() == int(colors::red & 0xFF) && c.green() == int((colors::red >> 8) & 0xFF)
           && c.blue() == int((colors::red >> 16) & 0xFF);
}

} // namespace

PerlHighlighter::PerlHighlighter(RichTextBox *edit) : QObject(edit), m_edit(edit), m_viewport(edit->viewport()), m_doc(edit->document())
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(0);
    connect(&m_quiet, &QTimer::timeout, this, &PerlHighlighter::readQuietly);
    connect(m_doc, &QTextDocument::contentsChange, this, &PerlHighlighter::contentsChange);
    connect(m_edit->verticalScrollBar(), &QScrollBar::valueChanged, this, &PerlHighlighter::colourVisible);
    m_viewport->installEventFilter(this);
    m_edit->installEventFilter(this);
    m_colours = coloursFor(m_edit->palette());
}

PerlHighlighter::~PerlHighlighter()
{
    m_quiet.stop();
}

std::array<QColor, perlKindCount> PerlHighlighter::coloursFor(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    int hue = accent.hslHue();
    if (hue < 0)
        hue = 210; // a grey highlight: the blue family
    const bool darkBase = luminance(base) < 0.2;
    struct Shade
    {
        int hueOffset;
        int saturation;
    };
    // Indexed by PerlKind.
    constexpr Shade shades[perlKindCount] = {
        {0, 200}, // keyword: the accent itself
        {35, 170}, // function
        {-50, 170}, // variable
        {150, 150}, // string
        {200, 150}, // number
        {0, 40}, // comment: the accent greyed
        {20, 70}, // POD
        {100, 170}, // pattern
        {-20, 25}, // data after __END__
    };
    std::array<QColor, perlKindCount> out;
    for (int k = 0; k < perlKindCount; ++k) {
        int h = ((hue + shades[k].hueOffset) % 360 + 360) % 360;
        // Red is the tag colour; no Perl kind may pass for a tag.
        if (shades[k].saturation > 60 && (h >= 345 || h <= 15))
            h = (h + 35) % 360;
        double lightness = darkBase ? 0.70 : 0.38;
        QColor c = QColor::fromHslF(h / 360.0, shades[k].saturation / 255.0, lightness);
        // Darker on a light base, lighter on a dark one, until it reads well.
        for (int step = 0; step < 40 && contrast(c, base) < 4.5; ++step) {
            lightness += darkBase ? 0.02 : -0.02;
            lightness = qBound(0.0, lightness, 1.0);
            c = QColor::fromHslF(h / 360.0, shades[k].saturation / 255.0, lightness);
        }
        out[size_t(k)] = c;
    }
    return out;
}

void PerlHighlighter::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    m_known = 0;
    m_blockCount = m_doc->blockCount();
    if (on) {
        m_edit->setLineColours(QList<QColor>(m_colours.begin(), m_colours.end()));
        colourVisible();
    } else {
        m_quiet.stop();
        clearColours(true);
        m_edit->setLineColours({});
    }
}

bool PerlHighlighter::isComplete() const
{
    return !m_enabled || m_known >= m_doc->blockCount();
}

int PerlHighlighter::endState(const QTextBlock &block) const
{
    const int s = stored(block);
    return s < 0 ? PerlLexer::startState : (s & kStateMask);
}

void PerlHighlighter::visibleRange(int &first, int &last) const
{
    QTextBlock top = m_doc->findBlockByLineNumber(m_edit->verticalScrollBar()->value());
    if (!top.isValid())
        top = m_doc->firstBlock();
    first = last = top.blockNumber();
    const int lineHeight = qMax(1, m_edit->fontMetrics().lineSpacing());
    int lines = m_edit->viewport()->height() / lineHeight + 2;
    for (QTextBlock b = top; b.isValid() && lines > 0; b = b.next()) {
        last = b.blockNumber();
        lines -= qMax(1, b.lineCount());
    }
}

int PerlHighlighter::readBlock(QTextBlock block, int startState, bool shown)
{
    const int before = stored(block);
    const bool colour = shown || (before >= 0 && (before & kColoured));
    std::vector<PerlSpan> spans;
    const int end = m_lexer.lexLine(block.text(), startState, colour ? &spans : nullptr);
    if (colour)
        applySpans(block, spans);
    store(block, end | (colour ? kColoured : 0));
    ++m_linesRead;
    return end;
}

void PerlHighlighter::applySpans(QTextBlock block, const std::vector<PerlSpan> &spans)
{
    // Characters the tag colouring made red stay red.
    std::vector<std::pair<int, int>> tags;
    const int blockStart = block.position();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.isValid() && isTagColoured(f.charFormat()))
            tags.emplace_back(f.position() - blockStart, f.position() - blockStart + f.length());
    }
    std::vector<ColourStretch> stretches;
    stretches.reserve(spans.size());
    for (const PerlSpan &s : spans) {
        int from = s.start;
        const int to = s.start + s.length;
        for (const auto &[tagFrom, tagTo] : tags) {
            if (tagTo <= from || tagFrom >= to)
                continue;
            if (tagFrom > from)
                stretches.push_back({from, tagFrom - from, int(s.kind)});
            from = qMax(from, tagTo);
        }
        if (to > from)
            stretches.push_back({from, to - from, int(s.kind)});
    }
    ColouredLine *line = lineData(block);
    const bool same = line->stretches
                      && std::equal(line->stretches->begin(), line->stretches->end(), stretches.begin(), stretches.end(),
                                    [](const ColourStretch &x, const ColourStretch &y) {
                                        return x.start == y.start && x.length == y.length && x.colour == y.colour;
                                    });
    if (same)
        return;
    if (line->stretches)
        *line->stretches = std::move(stretches);
    else
        line->stretches = std::make_unique<std::vector<ColourStretch>>(std::move(stretches));
    m_edit->repaintLine(block, m_painting);
}

void PerlHighlighter::contentsChange(int from, int removed, int added)
{
    Q_UNUSED(removed);
    if (!m_enabled)
        return;
    const int count = m_doc->blockCount();
    const int delta = count - m_blockCount;
    m_blockCount = count;
    QTextBlock block = m_doc->findBlock(from);
    if (!block.isValid())
        block = m_doc->lastBlock();
    QTextBlock lastChanged = m_doc->findBlock(from + added);
    if (!lastChanged.isValid())
        lastChanged = m_doc->lastBlock();
    const int a = block.blockNumber();
    const int b = lastChanged.blockNumber();
    if (a >= m_known) {
        // Beyond what is known: read when it is shown or by the quiet reading.
        m_known = qMin(m_known, count);
        m_quiet.start();
        return;
    }
    // Lines after the change kept their text and, up to here, their end states.
    const int oldKnown = qMin(m_known + delta, count);
    // The lines on screen are looked up only when the change reaches beyond
    // the lines edited (those keep their colouring if they had it; a new line
    // is coloured when it is painted).
    int firstShown = -1;
    int lastShown = -1;
    auto lastOnScreen = [&] {
        if (lastShown < 0)
            visibleRange(firstShown, lastShown);
        return lastShown;
    };
    int state = a > 0 ? endState(block.previous()) : PerlLexer::startState;
    int i = a;
    m_busy = true;
    for (; block.isValid(); block = block.next(), ++i) {
        if (i >= oldKnown || (i - a >= kEditLines && i > lastOnScreen())) {
            // What follows is unknown, or too much to read now: read it quietly.
            m_known = i;
            m_quiet.start();
            break;
        }
        const int before = endState(block);
        state = readBlock(block, state, i > b && i <= lastOnScreen() && i >= firstShown);
        if (i > b && state == before) {
            // This line ends as it did, so every line after it is as it was.
            m_known = oldKnown;
            break;
        }
    }
    if (!block.isValid())
        m_known = count;
    m_busy = false;
}

void PerlHighlighter::colourVisible()
{
    if (!m_enabled || m_busy)
        return;
    m_busy = true;
    int first = 0;
    int last = 0;
    visibleRange(first, last);
    // The lines above the screen are read first: their end states lead into it.
    if (m_known <= last) {
        QTextBlock block = m_doc->findBlockByNumber(m_known);
        int state = m_known > 0 ? endState(block.previous()) : PerlLexer::startState;
        for (; block.isValid() && m_known <= last; block = block.next(), ++m_known)
            state = readBlock(block, state, m_known >= first);
    }
    QTextBlock block = m_doc->findBlockByNumber(first);
    for (int i = first; block.isValid() && i <= last; block = block.next(), ++i) {
        const int s = stored(block);
        if (s < 0 || !(s & kColoured))
            readBlock(block, i > 0 ? endState(block.previous()) : PerlLexer::startState, true);
    }
    m_busy = false;
    if (m_known < m_doc->blockCount())
        m_quiet.start();
}

void PerlHighlighter::readQuietly()
{
    if (!m_enabled || m_busy)
        return;
    m_busy = true;
    int first = 0;
    int last = 0;
    visibleRange(first, last);
    QElapsedTimer clock;
    clock.start();
    QTextBlock block = m_doc->findBlockByNumber(m_known);
    int state = m_known > 0 ? endState(block.previous()) : PerlLexer::startState;
    for (; block.isValid(); block = block.next()) {
        state = readBlock(block, state, m_known >= first && m_known <= last);
        ++m_known;
        if ((m_known & 63) == 0 && clock.nsecsElapsed() > kSliceNs)
            break;
    }
    m_busy = false;
    if (m_known < m_doc->blockCount())
        m_quiet.start();
}

void PerlHighlighter::clearColours(bool forgetStates)
{
    for (QTextBlock block = m_doc->firstBlock(); block.isValid(); block = block.next()) {
        auto *d = dynamic_cast<ColouredLine *>(block.userData());
        if (!d)
            continue;
        if (forgetStates) {
            block.setUserData(nullptr);
        } else {
            d->stretches.reset();
            if (d->state >= 0)
                d->state &= ~kColoured;
        }
    }
    m_edit->viewport()->update();
}

void PerlHighlighter::paletteChanged()
{
    const auto colours = coloursFor(m_edit->palette());
    if (colours == m_colours)
        return;
    m_colours = colours;
    if (m_enabled)
        m_edit->setLineColours(QList<QColor>(m_colours.begin(), m_colours.end()));
}

std::optional<PerlKind> PerlHighlighter::kindAt(int position) const
{
    const QTextBlock block = m_doc->findBlock(position);
    const auto *d = block.isValid() ? dynamic_cast<const ColouredLine *>(block.userData()) : nullptr;
    if (!m_enabled || !d || !d->stretches)
        return std::nullopt;
    const int at = position - block.position();
    for (const ColourStretch &s : *d->stretches)
        if (at >= s.start && at < s.start + s.length)
            return PerlKind(s.colour);
    return std::nullopt;
}

bool PerlHighlighter::eventFilter(QObject *watched, QEvent *event)
{
    // Only the stored pointers are compared: the filter also sees the last
    // events of a surface that is being destroyed.
    if (watched == m_viewport && event->type() == QEvent::Paint) {
        // Lines coloured now are painted by this very event if it covers them.
        m_painting = static_cast<QPaintEvent *>(event)->rect();
        colourVisible();
        m_painting = QRect();
    }
    else if (watched == m_edit && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        paletteChanged();
    return QObject::eventFilter(watched, event);
}
