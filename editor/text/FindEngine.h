#pragma once

#include <QString>

class RichTextSurface;

// Find Next on a surface: searches, case for case, from one character right
// of the selection start and selects the first occurrence there or later;
// when there is none the caret goes to the beginning. An empty search text
// steps the caret one character right until it reaches the last character.
void FindNext(RichTextSurface &surface, const QString &searchText);
