#pragma once

#include <QString>
#include <vector>

class RichTextSurface;

// Colours every tag red (see the designed rules); text between tags keeps its colour.
void HighlightTags(RichTextSurface &surface);

// One tag of a text: 0-based start and length. A tag runs from a "<" to the
// first ">" at or after it; an unclosed "<" runs to the end of the text.
struct TagSpan
{
    qsizetype start;
    qsizetype length;
};

// The tags of a text, in order. No length limit: texts past 32767 characters
// are scanned to their end.
std::vector<TagSpan> FindTags(const QString &text);
