#include "editor/text/RichTextBox.h"
#include "editor/text/FileBytes.h"
#include "editor/text/LineBreaks.h"
#include "editor/text/RtfReader.h"
#include "editor/text/ScrollBarFirst.h"

#include <QAction>
#include <QKeyEvent>
#include <QGlyphRun>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>
#include <QStringConverter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

quint32 toBgr(const QColor &c)
{
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

} // namespace

RichTextBox::RichTextBox(QWidget *parent) : CrLfSurface(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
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
}

QString RichTextBox::toCrLf(const QString &text)
{
    return withCrLf(text);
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

quint32 RichTextBox::colorAt(int offset) const
{
    QTextCursor c(document());
    c.setPosition(m_sel.docPosition(offset, false));
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    const QTextCharFormat f = c.charFormat();
    if (!f.hasProperty(QTextFormat::ForegroundBrush))
        return toBgr(palette().color(QPalette::Text));
    return toBgr(f.foreground().color());
}

void RichTextBox::setText(const QString &plain)
{
    // New content has no history to undo into, and recording a whole file as
    // undo steps would cost more than loading it. A fresh document format
    // also keeps the old content's colours from carrying over to the new text.
    QTextDocument *doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    fillWithScrollBarShown(*this, [&] { doc->setPlainText(withLf(plain)); });
    doc->setUndoRedoEnabled(undo);
    QTextCursor c(doc);
    setTextCursor(c);
    setCurrentCharFormat(QTextCharFormat());
    m_sel.forget();
}

void RichTextBox::setFileText(const QString &text, std::optional<LineBreak> convention)
{
    fillWithScrollBarShown(*this, [&] { ::setFileText(*document(), text, convention); });
    setTextCursor(QTextCursor(document()));
    setCurrentCharFormat(QTextCharFormat());
    m_sel.forget();
}

void RichTextBox::setFileLines(const QString &lines, const std::vector<LineBreak> &kinds)
{
    fillWithScrollBarShown(*this, [&] { ::setFileLines(*document(), lines, kinds); });
    setTextCursor(QTextCursor(document()));
    setCurrentCharFormat(QTextCharFormat());
    m_sel.forget();
}

QString RichTextBox::fileText() const
{
    return ::fileText(*document());
}

void RichTextBox::copyContentOf(const RichTextBox &other)
{
    QTextDocument *own = document();
    const QTextDocument *from = other.document();
    const bool undo = own->isUndoRedoEnabled();
    own->setUndoRedoEnabled(false);
    own->clear();
    QTextCursor c(own);
    c.insertFragment(QTextDocumentFragment(from));
    copyLineBreaks(*from, *own);
    own->setUndoRedoEnabled(undo);
    setTextCursor(QTextCursor(own));
    m_sel.forget();
}

bool RichTextBox::loadFile(const QString &path)
{
    // A document is an ordinary file of sane size: a pipe or a device of the
    // same name is never read or waited for.
    const FileRead read = readFileBytes(path, maxDocumentBytes);
    if (read.status != FileRead::Status::Read)
        return false;
    const QByteArray &data = read.bytes;
    if (data.startsWith("{\\rtf")) {
        QTextDocument doc;
        doc.setDefaultFont(document()->defaultFont());
        if (!readRtf(data, doc))
            return false;
        QTextDocument *own = document();
        const bool undo = own->isUndoRedoEnabled();
        own->setUndoRedoEnabled(false);
        own->clear();
        QTextCursor c(own);
        c.insertFragment(QTextDocumentFragment(&doc));
        normalizeLineSeparators();
        own->setUndoRedoEnabled(undo);
        setTextCursor(QTextCursor(own));
    } else {
        auto decode = QStringDecoder(QStringDecoder::System);
        setText(decode(data));
    }
    m_sel.forget();
    return true;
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
                if (a->isEnabled() && a->shortcut() == pressed) {
                    e->ignore();
                    return true;
                }
            }
        }
    }
    return QPlainTextEdit::event(e);
}

void RichTextBox::setLineColours(const QList<QColor> &colours)
{
    if (colours == m_lineColours)
        return;
    m_lineColours = colours;
    viewport()->update();
}

void RichTextBox::repaintLine(const QTextBlock &block, const QRect &painting)
{
    if (!block.isValid() || !block.isVisible())
        return;
    const QRectF r = blockBoundingGeometry(block).translated(contentOffset());
    const QRect shown = viewport()->rect();
    if (r.bottom() < shown.top() || r.top() > shown.bottom())
        return;
    const QRect line(shown.left(), int(r.top()), shown.width(), int(std::ceil(r.height())) + 1);
    if (!painting.contains(line & shown))
        viewport()->update(line);
}

void RichTextBox::paintEvent(QPaintEvent *e)
{
    if (m_lineColours.isEmpty())
        QPlainTextEdit::paintEvent(e);
    else
        paintWithLineColours(e);
}

// What QPlainTextEdit paints, block by block, with the coloured stretches of
// each line drawn in their colours. The surface shows no placeholder text and
// its blocks have no background of their own.
void RichTextBox::paintWithLineColours(QPaintEvent *e)
{
    QPainter painter(viewport());
    QPointF offset(contentOffset());
    QRect er = e->rect();
    const QRect viewportRect = viewport()->rect();
    const bool editable = !isReadOnly();
    QTextBlock block = firstVisibleBlock();
    const qreal maximumWidth = document()->documentLayout()->documentSize().width();
    painter.setBrushOrigin(offset);
    // The right margin stays clear of selections that take the whole width.
    const int maxX = int(offset.x() + qMax(qreal(viewportRect.width()), maximumWidth) - document()->documentMargin()
                         + cursorWidth());
    er.setRight(qMin(er.right(), maxX));
    painter.setClipRect(er);

    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    painter.setPen(context.palette.text().color());

    while (block.isValid()) {
        const QRectF r = blockBoundingRect(block).translated(offset);
        QTextLayout *layout = block.layout();
        if (!block.isVisible()) {
            offset.ry() += r.height();
            block = block.next();
            continue;
        }
        if (r.bottom() >= er.top() && r.top() <= er.bottom()) {
            const QBrush bg = block.blockFormat().background();
            if (bg != Qt::NoBrush) {
                QRectF contentsRect = r;
                contentsRect.setWidth(qMax(r.width(), maximumWidth));
                painter.fillRect(contentsRect, bg);
            }
            QList<QTextLayout::FormatRange> selections;
            const int blpos = block.position();
            const int bllen = block.length();
            for (const QAbstractTextDocumentLayout::Selection &range : context.selections) {
                const int selStart = range.cursor.selectionStart() - blpos;
                const int selEnd = range.cursor.selectionEnd() - blpos;
                if (selStart < bllen && selEnd > 0 && selEnd > selStart) {
                    QTextLayout::FormatRange o;
                    o.start = selStart;
                    o.length = selEnd - selStart;
                    o.format = range.format;
                    selections.append(o);
                } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection)
                           && block.contains(range.cursor.position())) {
                    QTextLayout::FormatRange o;
                    const QTextLine l = layout->lineForTextPosition(range.cursor.position() - blpos);
                    o.start = l.textStart();
                    o.length = l.textLength();
                    if (o.start + o.length == bllen - 1)
                        ++o.length; // the line break too
                    o.format = range.format;
                    selections.append(o);
                }
            }
            const bool drawCursor = (editable || (textInteractionFlags() & Qt::TextSelectableByKeyboard))
                                    && context.cursorPosition >= blpos && context.cursorPosition < blpos + bllen;
            bool drawCursorAsBlock = drawCursor && overwriteMode();
            if (drawCursorAsBlock) {
                if (context.cursorPosition == blpos + bllen - 1) {
                    drawCursorAsBlock = false;
                } else {
                    QTextLayout::FormatRange o;
                    o.start = context.cursorPosition - blpos;
                    o.length = 1;
                    o.format.setForeground(palette().base());
                    o.format.setBackground(palette().text());
                    selections.append(o);
                }
            }
            const auto *coloured = dynamic_cast<const ColouredLine *>(block.userData());
            if (coloured && coloured->stretches && !coloured->stretches->empty() && layout->preeditAreaText().isEmpty())
                drawColouredLine(painter, block, offset, selections, er, *coloured->stretches);
            else
                layout->draw(&painter, offset, selections, er);
            if ((drawCursor && !drawCursorAsBlock)
                || (editable && context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty())) {
                int cpos = context.cursorPosition;
                if (cpos < -1)
                    cpos = layout->preeditAreaPosition() - (cpos + 2);
                else
                    cpos -= blpos;
                layout->drawCursor(&painter, offset, cpos, cursorWidth());
            }
        }
        offset.ry() += r.height();
        if (offset.y() > viewportRect.height())
            break;
        block = block.next();
    }
    if (backgroundVisible() && !block.isValid() && offset.y() <= er.bottom()
        && (centerOnScroll() || verticalScrollBar()->maximum() == verticalScrollBar()->value())) {
        painter.fillRect(QRect(QPoint(int(er.left()), int(offset.y())), er.bottomRight()), palette().window());
    }
}

// The common line: one line, nothing selected, one glyph per character from
// left to right. Each stretch's glyphs are then a slice of the line's glyphs,
// and where they stand tells the places to leave to them. False when the
// line is not like that.
bool RichTextBox::drawPlainColouredLine(QPainter &painter, const QTextBlock &block, QPointF offset, const QRect &clip,
                                        const std::vector<ColourStretch> &stretches) const
{
    QTextLayout *layout = block.layout();
    const QPointF origin = offset + layout->position();
    const QTextLine line = layout->lineAt(0);
    // Text that draws as plain glyphs: no colour, background or line of its
    // own. Such a line is drawn from its glyphs alone.
    bool plain = true;
    for (QTextBlock::iterator it = block.begin(); plain && !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        plain = !f.hasProperty(QTextFormat::ForegroundBrush) && !f.hasProperty(QTextFormat::BackgroundBrush)
                && !f.fontUnderline() && !f.fontOverline() && !f.fontStrikeOut()
                && f.underlineStyle() == QTextCharFormat::NoUnderline;
    }
    int first = line.textStart() + line.textLength();
    int end = line.textStart();
    if (plain) {
        first = line.textStart();
        end = line.textStart() + line.textLength();
    } else {
        for (const ColourStretch &s : stretches) {
            first = qMin(first, s.start);
            end = qMax(end, s.start + s.length);
        }
    }
    if (first >= end)
        return false;
    const QList<QGlyphRun> runs = layout->glyphRuns(first, end - first);
    if (runs.size() != 1)
        return false;
    const QGlyphRun &run = runs.front();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> places = run.positions();
    if (glyphs.size() != end - first)
        return false;
    for (qsizetype g = 1; g < places.size(); ++g)
        if (places.at(g).x() <= places.at(g - 1).x())
            return false;
    auto drawSlice = [&](int from, int to) {
        if (to <= from)
            return;
        QGlyphRun own = run;
        own.setGlyphIndexes(glyphs.mid(from - first, to - from));
        own.setPositions(places.mid(from - first, to - from));
        painter.drawGlyphRun(origin, own);
    };
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    if (plain) {
        const QPen text = painter.pen();
        int at = first;
        for (const ColourStretch &s : stretches) {
            if (s.colour < 0 || s.colour >= m_lineColours.size() || s.start < at)
                continue;
            painter.setPen(text);
            drawSlice(at, s.start);
            painter.setPen(m_lineColours[s.colour]);
            drawSlice(s.start, qMin(end, s.start + s.length));
            at = s.start + s.length;
        }
        painter.setPen(text);
        drawSlice(at, end);
        painter.restore();
        return true;
    }
    // Text with a look of its own is drawn by the layout, outside the stretches.
    const qreal endX = line.cursorToX(end);
    auto xAt = [&](int character) { return character >= end ? endX : places.at(character - first).x(); };
    const int top = int(std::floor(origin.y() + line.y()));
    const int height = int(std::ceil(origin.y() + line.y() + line.height())) - top;
    QRegion coloured;
    for (const ColourStretch &s : stretches) {
        const int x1 = int(std::floor(origin.x() + xAt(s.start)));
        const int x2 = int(std::ceil(origin.x() + xAt(s.start + s.length)));
        coloured += QRect(x1, top, x2 - x1, height);
    }
    painter.save();
    painter.setClipRegion(QRegion(clip) - coloured, Qt::IntersectClip);
    layout->draw(&painter, offset, {}, clip);
    painter.restore();
    for (const ColourStretch &s : stretches) {
        if (s.colour < 0 || s.colour >= m_lineColours.size())
            continue;
        painter.setPen(m_lineColours[s.colour]);
        drawSlice(s.start, s.start + s.length);
    }
    painter.restore();
    return true;
}

// The line drawn in the text's own colours outside its stretches, and the
// glyphs of each stretch in its colour. Selected characters keep the
// selection's look; text with a colour of its own (the tag colour) keeps it.
// The layout shapes a line again at every draw (Qt keeps no shaping of the
// lines of a plain-text view), so the glyphs and their places are taken once,
// before the one draw of the line: a coloured line costs about what a plain
// one does.
void RichTextBox::drawColouredLine(QPainter &painter, const QTextBlock &block, QPointF offset,
                                   const QList<QTextLayout::FormatRange> &selections, const QRect &clip,
                                   const std::vector<ColourStretch> &stretches) const
{
    QTextLayout *layout = block.layout();
    const QPointF origin = offset + layout->position();
    if (selections.isEmpty() && layout->lineCount() == 1 && drawPlainColouredLine(painter, block, offset, clip, stretches))
        return;
    struct Span
    {
        qreal from;
        qreal to;
        int line;
    };
    auto spansOf = [&](int from, int to, std::vector<Span> &out) {
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int a = qMax(from, line.textStart());
            const int b = qMin(to, line.textStart() + line.textLength());
            if (a >= b)
                continue;
            const qreal x1 = line.cursorToX(a);
            const qreal x2 = line.cursorToX(b);
            out.push_back({qMin(x1, x2), qMax(x1, x2), i});
        }
    };
    auto rectOf = [&](const Span &s) {
        const QTextLine line = layout->lineAt(s.line);
        return QRectF(origin.x() + s.from, origin.y() + line.y(), s.to - s.from, line.height()).toAlignedRect();
    };
    QRegion selected;
    std::vector<Span> spans;
    for (const QTextLayout::FormatRange &s : selections) {
        spans.clear();
        spansOf(s.start, s.start + s.length, spans);
        for (const Span &sp : spans)
            selected += rectOf(sp);
    }
    // Each colour's places on the line, and the region they cover.
    std::vector<std::vector<Span>> byColour(size_t(m_lineColours.size()));
    QRegion coloured;
    const QRegion shown(clip);
    for (const ColourStretch &s : stretches) {
        if (s.colour < 0 || s.colour >= m_lineColours.size())
            continue;
        spansOf(s.start, s.start + s.length, byColour[size_t(s.colour)]);
    }
    std::vector<QRegion> regions(byColour.size());
    for (size_t c = 0; c < byColour.size(); ++c) {
        for (const Span &sp : byColour[c])
            regions[c] += rectOf(sp);
        regions[c] = (regions[c] - selected) & shown;
        coloured += regions[c];
    }
    // The glyphs of the whole line, handed out by where each one stands.
    int first = block.length();
    int end = 0;
    for (const ColourStretch &s : stretches) {
        first = qMin(first, s.start);
        end = qMax(end, s.start + s.length);
    }
    const QList<QGlyphRun> runs = coloured.isEmpty() ? QList<QGlyphRun>() : layout->glyphRuns(first, end - first);
    painter.save();
    painter.setClipRegion(shown - coloured, Qt::IntersectClip);
    layout->draw(&painter, offset, selections, clip);
    painter.restore();
    for (size_t c = 0; c < byColour.size(); ++c) {
        if (regions[c].isEmpty())
            continue;
        painter.save();
        painter.setClipRegion(regions[c], Qt::IntersectClip);
        painter.setPen(m_lineColours[qsizetype(c)]);
        for (const QGlyphRun &run : runs) {
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> places = run.positions();
            QList<quint32> ownGlyphs;
            QList<QPointF> ownPlaces;
            for (qsizetype g = 0; g < glyphs.size(); ++g) {
                const QPointF at = places.at(g);
                for (const Span &sp : byColour[c]) {
                    const QTextLine line = layout->lineAt(sp.line);
                    // A glyph belongs where its origin stands (a hair inside,
                    // for rounding).
                    if (at.x() >= sp.from - 0.01 && at.x() < sp.to - 0.01 && at.y() >= line.y()
                        && at.y() <= line.y() + line.height()) {
                        ownGlyphs.append(glyphs.at(g));
                        ownPlaces.append(at);
                        break;
                    }
                }
            }
            if (ownGlyphs.isEmpty())
                continue;
            QGlyphRun own = run;
            own.setGlyphIndexes(ownGlyphs);
            own.setPositions(ownPlaces);
            painter.drawGlyphRun(origin, own);
        }
        painter.restore();
    }
}
