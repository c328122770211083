/*
 * Builds the maximized print-preview window and installs the print and preview commands. The
 * preview holds a plain-text copy of the main window's script, which it can edit and print.
 * Opening it again only brings the existing window forward. Printing from the main window prints
 * the script directly, without a preview.
 */
#include "Form9.h"

#include "Form1.h"
#include "PlainTextPrint.h"
#include "RichTextBox.h"
#include "SingleWindow.h"

#include <QKeyEvent>
#include <QPushButton>

Form9::Form9(Form1 &form) : QDialog(&form)
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("Print Preview"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    Command1 = new QPushButton(QStringLiteral("Print"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Form1::twips(240), Form1::twips(120), Form1::twips(1695), Form1::twips(375));
    Command2 = new QPushButton(QStringLiteral("Close"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(Form1::twips(2040), Form1::twips(120), Form1::twips(1695), Form1::twips(375));
    // Neither button is a default: Enter in the preview types a line break.
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);

    RichTextBox1 = new RichTextBox(this);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    // Uses the same font as the editor's design, so lines wrap and print as they do in the main
    // window.
    RichTextBox1->useDesignFont();
    RichTextBox1->setGeometry(Form1::twips(240), Form1::twips(600), Form1::twips(14895), Form1::twips(9855));
    // Sets the size the window returns to when it is restored from maximized.
    resize(Form1::twips(15375), Form1::twips(10695));

    // Plain text only: the script's tag colours are not copied.
    RichTextBox1->setText(form.RichTextBox1->text());

    // Prints the preview's copy, including any edits made in it.
    connect(Command1, &QPushButton::clicked, this, [this] { PrintPlainText(*RichTextBox1, this); });
    connect(Command2, &QPushButton::clicked, this, &QDialog::close);
}

// Escape would close the window and lose its text; only the buttons and the
// close box may do that.
void Form9::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

Form9 *Form9::open(Form1 &form)
{
    // An open preview is raised and activated as it is. Its text stays the copy taken when it was
    // created.
    Form9 *w = openSingleWindow<Form9>(form);
    if (w) {
        w->raise();
        w->activateWindow();
        return w;
    }
    w = showSingleWindow<Form9>(form, [&form] { return new Form9(form); });
    // Only a newly created preview is maximized; an existing one keeps its state.
    w->showMaximized();
    return w;
}

void installPrintCommands(Form1 &form)
{
    // Prints straight from the main window's text box, not from any open preview.
    const Form1::Handler print = [&form] { PrintPlainText(*form.RichTextBox1, &form); };
    form.setHandler(QStringLiteral("print1"), print);
    form.setHandler(QStringLiteral("Command10"), print);
    const Form1::Handler preview = [&form] { Form9::open(form); };
    form.setHandler(QStringLiteral("print2"), preview);
    form.setHandler(QStringLiteral("Command45"), preview);
}
