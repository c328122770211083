#pragma once

#include <QDialog>
#include <QString>

class MainWindow;
class QLineEdit;
class QPushButton;

// The "Search..." window: one row with the search text and "Find Next", which
// is the default button. Owned by the main window and kept above it.
class FindWindow : public QDialog
{
    Q_OBJECT
public:
    explicit FindWindow(MainWindow &form);

    QLineEdit *txtSearch = nullptr;
    QPushButton *cmdFindNext = nullptr;

    // Shows the window (creating it, filled from the selection, if needed) or
    // brings the open one forward.
    static FindWindow *open(MainWindow &form);

private:
    void findNextClicked();

    MainWindow &m_form;
};

// F5/find1 and Command7.
void installSearchCommands(MainWindow &form);
