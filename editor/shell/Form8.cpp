/*
 * Builds the fixed-size Jotwell note window: one text area with three buttons below it, laid out
 * in twips. At most one instance exists at a time, shown through showSingleWindow. The quick1 and
 * qp1 commands both open it.
 */
#include "Form8.h"

#include "Form1.h"
#include "SingleWindow.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

Form8::Form8(Form1 &form) : QDialog(&form)
{
    using T = Form1;
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Jotwell"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Close deletes the dialog together with its text. Hide only hides it, so the note survives
    // until the next open.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(T::twips(9855), T::twips(7365));

    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    // With both scroll bars off, the text area can still scroll through the caret, but it shows no
    // bars.
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setGeometry(T::twips(120), T::twips(120), T::twips(9615), T::twips(6615));

    const char *names[] = {"Command1", "Command2", "Command3"};
    const QString captions[] = {QStringLiteral("Hide Jotwell"), QStringLiteral("Clear"), QStringLiteral("Close Jotwell")};
    QPushButton *buttons[3];
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new QPushButton(captions[i], this);
        buttons[i]->setObjectName(QString::fromLatin1(names[i]));
        // Without autoDefault, Enter in the note types a line break instead of pressing a button.
        buttons[i]->setAutoDefault(false);
        // Button i starts at 120 + 1455·i twips, so the three sit at 120, 1575 and 3030. Each is
        // 1335 twips wide, which leaves a 120-twip gap between buttons.
        buttons[i]->setGeometry(T::twips(120 + 1455 * i), T::twips(6855), T::twips(1335), T::twips(375));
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
void Form8::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

Form8 *Form8::open(Form1 &form)
{
    return showSingleWindow<Form8>(form, [&form] { return new Form8(form); });
}

void installJotwellCommands(Form1 &form)
{
    const Form1::Handler open = [&form] { Form8::open(form); };
    form.setHandler(QStringLiteral("quick1"), open);
    form.setHandler(QStringLiteral("qp1"), open);
}
