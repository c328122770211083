#include "editor/windows/AuthoringCommands.h"

#include "editor/authoring/HeaderDialogs.h"
#include "editor/authoring/TagwellWindow.h"
#include "editor/text/RichTextBox.h"
#include "editor/text/TagScan.h"
#include "editor/windows/LanguageToolCommands.h"
#include "editor/windows/MainWindow.h"

#include <QMenu>
#include <QMenuBar>

namespace {

// Gives Tagwell a menu bar with Check HTML. The designed places of its
// controls count from the client area, which now starts below the bar, so
// every control moves down by the bar's height and the window grows by it.
void addTagwellMenu(MainWindow &form, TagwellWindow &tagwell)
{
    if (tagwell.findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto *bar = new QMenuBar(&tagwell);
    bar->setObjectName(QStringLiteral("TagwellMenu"));
    QMenu *html = bar->addMenu(QStringLiteral("&HTML"));
    html->setObjectName(QStringLiteral("tagwellhtml1"));
    QAction *check = html->addAction(QStringLiteral("Check HTML"));
    check->setObjectName(QStringLiteral("checkhtml1"));
    QObject::connect(check, &QAction::triggered, &tagwell, [&form, &tagwell] { checkHtml(form, *tagwell.RchVisible); });
    const int height = bar->sizeHint().height();
    for (QWidget *child : tagwell.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (child != bar && !child->isWindow())
            child->move(child->x(), child->y() + height);
    tagwell.setFixedSize(tagwell.width(), tagwell.height() + height);
    bar->setGeometry(0, 0, tagwell.width(), height);
    // The window is already shown; a child added now must be shown by itself.
    bar->show();
}

} // namespace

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
    form.setHandler(QStringLiteral("htmlp1"), [&form] { addTagwellMenu(form, *TagwellWindow::open(form)); });
}
