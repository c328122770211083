/*
 * Registers the form's Command8 handler, which refreshes RichTextBox1, sets its selection colour,
 * runs HighlightTags and refreshes again.
 */
#include "RefreshHighlighting.h"

#include "TagScan.h"
#include "editor/shell/Form1.h"
#include "editor/shell/RichTextBox.h"

void installRefreshHighlighting(Form1 &form)
{
    form.setHandler(QStringLiteral("Command8"), [&form] {
        RichTextBox &rtb = *form.RichTextBox1;
        rtb.refresh();
        rtb.setSelColor(colors::black);
        HighlightTags(rtb);
        rtb.refresh();
    });
}
