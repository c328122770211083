#pragma once

#include "editor/text/RichTextSurface.h"

#include <QTextEdit>

// A rich-text control with full paragraph layout, seen through
// RichTextSurface: indents, hanging first lines, alignment and the space
// around paragraphs show as the document sets them. It lays out the whole
// document, so it suits documents to read (help, tutorial); the script
// surfaces stay on RichTextBox, which lays out only what is on screen.
// Line breaks are block separators only and read as CR LF, as there.
class RichDocumentBox : public QTextEdit, public RichTextSurface
{
    Q_OBJECT
public:
    explicit RichDocumentBox(QWidget *parent = nullptr);

    QString text() const override;
    void setText(const QString &plain) override;
    int selStart() const override;
    int selLength() const override;
    void setSelStart(int start) override;
    void setSelLength(int length) override;
    QString selText() const override;
    void setSelText(const QString &plain) override;
    void setSelColor(quint32 bgr) override;
    QString selRtf() const override;
    void setSelRtf(const QString &rich) override;
    bool loadFile(const QString &path) override;
    void refresh() override;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    struct Range
    {
        int start;
        int length;
    };
    int extLength() const;
    int docPosition(int offset, bool roundUp) const;
    int extOffset(int docPos) const;
    Range extSelection() const;
    QTextCursor cursorFor(Range r, bool outward = true) const;
    void remember(Range r);
    void normalizeLineSeparators();

    // The selection as last set in plain-text terms, kept while the document
    // cursor is the one it mapped to (a start or end inside a CR LF has no
    // document position of its own).
    Range m_ext{0, 0};
    int m_anchor = -1;
    int m_position = -1;
    bool m_valid = false;
};
