#pragma once

#include <QDialog>
#include <QString>

class Form1;
class QLineEdit;
class QPushButton;
class RichTextSurface;

// Find Next on a surface: searches, case for case, from one character right
// of the selection start and selects the first occurrence there or later;
// when there is none the caret goes to the beginning. An empty search text
// steps the caret one character right until it reaches the last character.
void FindNext(RichTextSurface &surface, const QString &searchText);

// The "Search..." window: one row with the search text and "Find Next", which
// is the default button. Owned by the main window and kept above it.
class SearchForm : public QDialog
{
    Q_OBJECT
public:
    explicit SearchForm(Form1 &form);

    QLineEdit *txtSearch = nullptr;
    QPushButton *cmdFindNext = nullptr;

    // Shows the window (creating it, filled from the selection, if needed) or
    // brings the open one forward.
    static SearchForm *open(Form1 &form);

private:
    void findNextClicked();

    Form1 &m_form;
};

// F5/find1 and Command7.
void installSearchCommands(Form1 &form);
