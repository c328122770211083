/*
 * Builds the one-row search window and binds its opening to two commands. Each Find Next searches
 * the main window's text box for the field's text and then hands focus back to that box. open()
 * gives showSingleWindow a factory that makes a new window on demand.
 */
#include "editor/windows/FindWindow.h"

#include "editor/text/FindEngine.h"
#include "editor/text/RichTextBox.h"
#include "editor/ui/SingleWindow.h"
#include "editor/ui/Twips.h"
#include "editor/windows/MainWindow.h"
#include "editor/ui/DesignedLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

FindWindow::FindWindow(MainWindow &form) : QDialog(&form), m_form(form)
{
    setObjectName(QStringLiteral("SearchForm"));
    setWindowTitle(QStringLiteral("Search..."));
    // Closing deletes the window, so a later open has to build a new one, and that one reads the
    // selection again.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);
    setFont(dialogFont());

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(twips(120), twips(120), twips(120), twips(120));
    auto *findLabel = new QLabel(QStringLiteral("Find:"), this);
    row->addWidget(findLabel);
    txtSearch = new QLineEdit(this);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    findLabel->setBuddy(txtSearch);
    row->addWidget(txtSearch, 1);
    cmdFindNext = new QPushButton(QStringLiteral("Find Next"), this);
    cmdFindNext->setObjectName(QStringLiteral("cmdFindNext"));
    // As the default button it runs on Enter in the search field.
    cmdFindNext->setDefault(true);
    row->addWidget(cmdFindNext);
    resize(twips(3885), twips(630));

    // The search text is taken when the window is created, not at each showing.
    txtSearch->setText(form.RichTextBox1->selText());
    connect(cmdFindNext, &QPushButton::clicked, this, &FindWindow::findNextClicked);
}

void FindWindow::findNextClicked()
{
    FindNext(*m_form.RichTextBox1, txtSearch->text());
    // The user goes on editing at the result, so Enter now types into the script.
    m_form.activateWindow();
    m_form.RichTextBox1->setFocus();
}

FindWindow *FindWindow::open(MainWindow &form)
{
    return showSingleWindow<FindWindow>(form, [&form] { return new FindWindow(form); });
}

void installSearchCommands(MainWindow &form)
{
    // One handler serves both command names; it captures the main window by reference, so that
    // window must outlive the handlers it holds.
    const MainWindow::Handler open = [&form] { FindWindow::open(form); };
    form.setHandler(QStringLiteral("find1"), open);
    form.setHandler(QStringLiteral("Command7"), open);
}
