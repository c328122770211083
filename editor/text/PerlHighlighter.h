#pragma once

#include "editor/text/PerlLexer.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QRect>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTimer>
#include <array>
#include <optional>

class RichTextBox;
class QTextDocument;

// Colours the Perl in a plain-text editing surface as it is shown and typed.
//
// The colours are painted over the lines (see LineColours.h), not kept in the
// document, so they are never saved, copied or read back as the text's own
// colour, and the tag colour set in the document wins over them. Each line keeps the state it ends
// in; lines are read from the top only as far as the screen needs, a quiet
// timer reads the rest in short slices, and an edit re-reads the lines it
// touched and those after it only while their end state changes. So opening a
// large script costs no more than the lines on screen.
class PerlHighlighter : public QObject
{
    Q_OBJECT
public:
    explicit PerlHighlighter(RichTextBox *edit);
    ~PerlHighlighter() override;

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }

    // The kind of Perl shown at a document position, if it is coloured.
    std::optional<PerlKind> kindAt(int position) const;
    QColor colour(PerlKind kind) const { return m_colours[size_t(kind)]; }

    // Colours for each kind from a palette: hues around its highlight colour,
    // each dark or light enough to read on the palette's base colour.
    static std::array<QColor, perlKindCount> coloursFor(const QPalette &palette);

    // True once every line's state is known (the quiet reading has finished).
    bool isComplete() const;
    // Lines read since the count was last reset; it tells how far an edit reached.
    int linesRead() const { return m_linesRead; }
    void resetLinesRead() { m_linesRead = 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void contentsChange(int from, int removed, int added);
    // Reads and colours the lines on screen now.
    void colourVisible();
    void visibleRange(int &first, int &last) const;
    // Reads the block from the state before it; colours it when it is shown
    // or was coloured before. Returns its end state.
    int readBlock(QTextBlock block, int startState, bool shown);
    void applySpans(QTextBlock block, const std::vector<PerlSpan> &spans);
    void clearColours(bool forgetStates);
    void readQuietly();
    void paletteChanged();
    int endState(const QTextBlock &block) const;

    RichTextBox *m_edit;
    QObject *m_viewport;
    QTextDocument *m_doc;
    PerlLexer m_lexer;
    std::array<QColor, perlKindCount> m_colours;
    QTimer m_quiet;
    bool m_enabled = false;
    bool m_busy = false;
    int m_known = 0; // blocks before this one have a known end state
    int m_blockCount = 0;
    int m_linesRead = 0;
    QRect m_painting; // the part of the view a paint in progress covers
};
