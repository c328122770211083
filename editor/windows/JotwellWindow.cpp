/*
 * Builds the Jotwell scratch-pad dialog at fixed twip positions and wires its three buttons. Hide
 * keeps the widget and its text alive, while Close destroys it because of WA_DeleteOnClose, so the
 * next open gets a fresh empty pad. open hands showSingleWindow a factory for a new pad. Escape is
 * swallowed, so it cannot end the pad.
 */
#include "editor/windows/JotwellWindow.h"

#include "editor/ui/SingleWindow.h"
#include "editor/ui/Twips.h"
#include "editor/windows/MainWindow.h"
#include "editor/ui/DesignedLayout.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

JotwellWindow::JotwellWindow(MainWindow &form) : QDialog(&form)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Jotwell"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Deleting on close is what makes Close lose the note. Command1 only hides the dialog, so the
    // same widget and its text are still there for the next open.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(twips(9855), twips(7365));
    setFont(dialogFont());

    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setGeometry(twips(120), twips(120), twips(9615), twips(6615));
    Text1->setAccessibleName(QStringLiteral("Jotwell"));

    const char *names[] = {"Command1", "Command2", "Command3"};
    const QString captions[] = {QStringLiteral("Hide Jotwell"), QStringLiteral("Clear"), QStringLiteral("Close Jotwell")};
    QPushButton *buttons[3];
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new QPushButton(captions[i], this);
        buttons[i]->setObjectName(QString::fromLatin1(names[i]));
        // With auto-default off, no button becomes the dialog's default button when it takes
        // focus.
        buttons[i]->setAutoDefault(false);
        // The buttons are 1455 twips apart from 120, so their left edges are 120, 1575 and 3030.
        // Each is 1335 wide and sits in one row below the text field.
        buttons[i]->setGeometry(twips(120 + 1455 * i), twips(6855), twips(1335), twips(375));
    }
    Command1 = buttons[0];
    Command2 = buttons[1];
    Command3 = buttons[2];

    connect(Command1, &QPushButton::clicked, this, &QWidget::hide);
    connect(Command2, &QPushButton::clicked, Text1, &QPlainTextEdit::clear);
    connect(Command3, &QPushButton::clicked, this, &QDialog::close);
}

// Escape would close the dialog and lose the note; only the buttons and the
// close box may do that.
void JotwellWindow::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

JotwellWindow *JotwellWindow::open(MainWindow &form)
{
    // The factory builds a new pad whenever showSingleWindow is to create one. form is captured by
    // reference, so it must outlive the call.
    return showSingleWindow<JotwellWindow>(form, [&form] { return new JotwellWindow(form); });
}

void installJotwellCommands(MainWindow &form)
{
    // The same handler serves both menu entries. It captures form by reference, so the main window
    // must outlive its handlers.
    const MainWindow::Handler open = [&form] { JotwellWindow::open(form); };
    form.setHandler(QStringLiteral("quick1"), open);
    form.setHandler(QStringLiteral("qp1"), open);
}
