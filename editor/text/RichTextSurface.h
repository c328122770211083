#pragma once

#include <QString>
#include <QtGlobal>

// The operations the editor performs on a rich-text area. Offsets and lengths
// count in characters of the plain text, where every line break reads as the
// two characters CR LF, so the editor's arithmetic (Delete, Find, the tag scan)
// works on the same text that it reads.
class RichTextSurface
{
public:
    virtual ~RichTextSurface() = default;

    // Whole content as plain text, line breaks as CR LF, no formatting.
    virtual QString text() const = 0;
    // Replaces the whole content with plain text; old colours are gone.
    virtual void setText(const QString &plain) = 0;

    // 0-based start of the selection (or the caret) and its length.
    virtual int selStart() const = 0;
    virtual int selLength() const = 0;
    // Setting the start collapses the selection to the caret there; the
    // length then extends it forward. Both are clamped to the text.
    virtual void setSelStart(int start) = 0;
    virtual void setSelLength(int length) = 0;

    // Selected text as plain text; empty when nothing is selected.
    virtual QString selText() const = 0;
    // Replaces the selection; afterwards the caret stands right behind the
    // new text and nothing is selected.
    virtual void setSelText(const QString &plain) = 0;

    // Colour of the selected characters, as 0x00BBGGRR.
    virtual void setSelColor(quint32 bgr) = 0;

    // The selection as formatted rich text, and the reverse: colours travel
    // with the text. The format is the surface's own.
    virtual QString selRtf() const = 0;
    virtual void setSelRtf(const QString &rich) = 0;

    // Loads a rich-text file; its formatted document replaces the content.
    virtual bool loadFile(const QString &path) = 0;

    virtual void refresh() = 0;
};

// Colour values of the editor (0x00BBGGRR).
namespace colors {
constexpr quint32 black = 0x000000;
constexpr quint32 red = 0x0000FF;
}
