#include "editor/windows/AuthoringCommands.h"

#include "editor/authoring/HeaderDialogs.h"
#include "editor/authoring/TagwellWindow.h"
#include "editor/text/RichTextBox.h"
#include "editor/text/TagScan.h"
#include "editor/windows/MainWindow.h"

void installRefreshHighlighting(MainWindow &form)
{
    form.setHandler(QStringLiteral("Command8"), [&form] {
        RichTextBox &rtb = *form.RichTextBox1;
        rtb.refresh();
        rtb.setSelColor(colors::black);
        HighlightTags(rtb);
        rtb.refresh();
    });
}

void installHeaderDialogs(MainWindow &form)
{
    for (const HeaderDialogRow &row : headerDialogRows()) {
        const auto show = [&form, &row] { showHeaderDialog(form, *form.RichTextBox1, row); };
        form.setHandler(QString::fromLatin1(row.menuItem), show);
        form.setHandler(QString::fromLatin1(row.button), show);
    }
}

void installTagwellCommands(MainWindow &form)
{
    form.setHandler(QStringLiteral("htmlp1"), [&form] { TagwellWindow::open(form); });
}
