#pragma once

class RichTextSurface;

// The edit commands of the main window. Each acts on the surface it is given,
// whatever control has the keyboard focus.
void EditCut(RichTextSurface &surface);
void EditCopy(RichTextSurface &surface);
void EditPaste(RichTextSurface &surface);
// The Delete command: one character forward, a CR LF line end as one.
void EditDelete(RichTextSurface &surface);
