#pragma once

#include "editor/text/CrLfSurface.h"

#include <QTextEdit>

// A rich-text control with full paragraph layout, seen through
// RichTextSurface: indents, hanging first lines, alignment and the space
// around paragraphs show as the document sets them. It lays out the whole
// document, so it suits documents to read (help, tutorial); the script
// surfaces stay on RichTextBox, which lays out only what is on screen.
// Line breaks are block separators only and read as CR LF, as there.
class RichDocumentBox : public CrLfSurface<QTextEdit>
{
    Q_OBJECT
public:
    explicit RichDocumentBox(QWidget *parent = nullptr);

    QString text() const override;
    void setText(const QString &plain) override;
    bool loadFile(const QString &path) override;
};
