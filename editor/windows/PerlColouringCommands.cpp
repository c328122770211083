/*
 * Attaches a Perl highlighter to the main editing surface and ties it to the checkable colour1
 * menu item. The item's state is stored in the editor settings under script/colourPerl.
 */
#include "editor/windows/PerlColouringCommands.h"

#include "editor/text/PerlHighlighter.h"
#include "editor/text/RichTextBox.h"
#include "editor/ui/EditorSettings.h"
#include "editor/windows/MainWindow.h"

#include <QAction>

namespace {

const QString kSetting = QStringLiteral("script/colourPerl");

} // namespace

PerlHighlighter *perlHighlighter(MainWindow &form)
{
    // Only direct children are searched and any object name matches, so this returns null until
    // installPerlColouring has run.
    return form.RichTextBox1->findChild<PerlHighlighter *>(QString(), Qt::FindDirectChildrenOnly);
}

void installPerlColouring(MainWindow &form)
{
    auto *highlighter = new PerlHighlighter(form.RichTextBox1);
    QAction *item = form.menuItem(QStringLiteral("colour1"));
    // With no stored value the colouring starts on.
    const bool on = editorSettings()->value(kSetting, true).toBool();
    item->setCheckable(true);
    item->setChecked(on);
    highlighter->setEnabled(on);
    form.setHandler(QStringLiteral("colour1"), [item, highlighter] {
        // The highlighter and the stored setting both follow the item's check state as it is when
        // the handler runs.
        highlighter->setEnabled(item->isChecked());
        editorSettings()->setValue(kSetting, item->isChecked());
    });
}
