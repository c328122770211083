#pragma once

#include <QDialog>

class MainWindow;
class QPlainTextEdit;
class QPushButton;

// "Jotwell", the scratch pad. Hidden, it keeps its note; closed, it loses it.
class JotwellWindow : public QDialog
{
    Q_OBJECT
public:
    explicit JotwellWindow(MainWindow &form);

    QPlainTextEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr; // "Hide Jotwell"
    QPushButton *Command2 = nullptr; // "Clear"
    QPushButton *Command3 = nullptr; // "Close Jotwell"

    // Shows the pad again with its note, or a new empty one.
    static JotwellWindow *open(MainWindow &form);

protected:
    void keyPressEvent(QKeyEvent *e) override;
};

// quick1 and qp1.
void installJotwellCommands(MainWindow &form);
