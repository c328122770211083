#pragma once

#include <QTextObject>
#include <memory>
#include <vector>

// A stretch of one line shown in a colour of its own: an index into the colour
// table the surface was given (RichTextBox::setLineColours).
struct ColourStretch
{
    int start;
    int length;
    int colour;
};

// What a line keeps for a colouring of the surface: a state of the colouring's
// own and, on lines shown coloured, the stretches to show in colour.
//
// The stretches are painted over the line, not set as formats of its layout:
// Qt shapes every formatted stretch apart and resolves its font again at each
// paint, which made a keystroke on a coloured line cost half as much again as
// on a plain one.
struct ColouredLine : QTextBlockUserData
{
    explicit ColouredLine(int s) : state(s) {}
    int state;
    std::unique_ptr<std::vector<ColourStretch>> stretches;
};
