#pragma once

#include "editor/text/CrLfSurface.h"
#include "editor/text/LineBreaks.h"
#include "editor/text/LineColours.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QTextLayout>

// The editor's rich-text control seen through RichTextSurface. It is built on
// QPlainTextEdit, whose document keeps character formats (colours, fonts) but
// lays out only what is on screen, so a script of many megabytes opens fast.
// The document stores a line break as one block separator; this class maps it
// to CR LF in both directions so that callers see two characters.
class RichTextBox : public CrLfSurface<QPlainTextEdit>
{
    Q_OBJECT
public:
    explicit RichTextBox(QWidget *parent = nullptr);

    // Times New Roman 9.75 pt regular, the font the editing surfaces are
    // designed with (fontconfig gives a metric-compatible face when missing).
    static QFont designFont();
    void useDesignFont();

    QString text() const override;
    void setText(const QString &plain) override;
    bool loadFile(const QString &path) override;

    // The content as a file holds it: setFileText remembers each line break's
    // kind, fileText gives them back (see LineBreaks.h). Offsets still count
    // every line break as CR LF.
    void setFileText(const QString &text, std::optional<LineBreak> convention = std::nullopt);
    QString fileText() const;
    // The same for file text already split into lines (see setFileLines).
    void setFileLines(const QString &lines, const std::vector<LineBreak> &kinds);
    // Replaces the whole content with a copy of the other box's, colours and
    // line breaks included (the selection as rich text would be far slower).
    void copyContentOf(const RichTextBox &other);

    // Colour (0x00BBGGRR) of the character at a plain-text offset.
    quint32 colorAt(int offset) const;

    // Plain text with CR LF line breaks from any text with LF, CR LF or CR.
    static QString toCrLf(const QString &text);

    // The colours a colouring of the surface shows its stretches in (see
    // LineColours.h); none turns the painting of stretches off.
    void setLineColours(const QList<QColor> &colours);
    // Paints a line again, after its stretches changed, unless it lies within
    // `painting`, the part of the view being painted now.
    void repaintLine(const QTextBlock &block, const QRect &painting = QRect());

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    QString rawText() const;
    void paintWithLineColours(QPaintEvent *e);
    bool drawPlainColouredLine(QPainter &painter, const QTextBlock &block, QPointF offset, const QRect &clip,
                               const std::vector<ColourStretch> &stretches) const;
    void drawColouredLine(QPainter &painter, const QTextBlock &block, QPointF offset,
                          const QList<QTextLayout::FormatRange> &selections, const QRect &clip,
                          const std::vector<ColourStretch> &stretches) const;

    QList<QColor> m_lineColours;
};
