#pragma once

#include "editor/text/CrLfSelection.h"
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
    void showSelection(CrLfSelection::Range r);
    void normalizeLineSeparators();

    CrLfSelection m_sel;
};
