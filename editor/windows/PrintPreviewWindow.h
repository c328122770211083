#pragma once

#include <QDialog>

class MainWindow;
class QKeyEvent;
class QPushButton;
class RichTextBox;

// "Print Preview": its own copy of the script's plain text, taken when the
// window is created. The copy can be edited and printed; it never flows back.
class PrintPreviewWindow : public QDialog
{
    Q_OBJECT
public:
    explicit PrintPreviewWindow(MainWindow &form);

    QPushButton *Command1 = nullptr; // "Print"
    QPushButton *Command2 = nullptr; // "Close"
    RichTextBox *RichTextBox1 = nullptr;

    // Shows the preview, or brings the open one forward without refreshing it.
    static PrintPreviewWindow *open(MainWindow &form);

protected:
    void keyPressEvent(QKeyEvent *e) override;
};

// print1 and Command10 (print the script), print2 and Command45 (preview).
void installPrintCommands(MainWindow &form);
