#pragma once

#include <QFont>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QWidget;

// The windows were designed around a narrow 8-point dialog font. These are the
// faces that keep every designed caption whole at the designed sizes: Liberation
// Sans (metric-compatible with the classic sans dialog faces) at 11 pixels, and
// its Narrow cut at 10 pixels, tracked a little tighter, for the small snippet
// buttons. Pixel sizes, because
// the designed places are pixels too (twips at 96 dpi).
QFont dialogFont();
QFont smallDialogFont();

// Places a control at its designed place inside a frame. The designed places
// count from the frame's outer corner, with the first row just below a caption
// band; here they count from the frame's contents rectangle, so every control
// sits below the caption and inside the border whatever the style draws.
// The frame must already have its geometry and font. Places are in twips.
void placeInFrame(QWidget *control, QGroupBox *frame, int left, int top, int width, int height);

// Where a caption still does not fit its control, it is elided in the middle;
// the full text becomes the accessible name, and the tooltip where the control
// has none of its own. Returns whether the caption was elided.
bool elideToFit(QAbstractButton *button);
bool elideToFit(QLabel *label);
// Every button and single-line label in the window.
void elideCaptionsToFit(QWidget *window);

// Top-level windows made from plain widgets are announced as windows (or
// dialogs) to screen readers rather than as a bare client area. Safe to call
// more than once; each window that is a plain widget calls it.
void announcePlainWindows();
