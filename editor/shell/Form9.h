#pragma once

#include <QDialog>

class Form1;
class QKeyEvent;
class QPushButton;
class RichTextBox;

// "Print Preview": its own copy of the script's plain text, taken when the
// window is created. The copy can be edited and printed; it never flows back.
class Form9 : public QDialog
{
    Q_OBJECT
public:
    explicit Form9(Form1 &form);

    QPushButton *Command1 = nullptr; // "Print"
    QPushButton *Command2 = nullptr; // "Close"
    RichTextBox *RichTextBox1 = nullptr;

    // Shows the preview, or brings the open one forward without refreshing it.
    static Form9 *open(Form1 &form);

protected:
    void keyPressEvent(QKeyEvent *e) override;
};

// print1 and Command10 (print the script), print2 and Command45 (preview).
void installPrintCommands(Form1 &form);
