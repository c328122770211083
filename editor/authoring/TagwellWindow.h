#pragma once

#include "editor/authoring/Snippets.h"

#include <QDialog>
#include <QString>
#include <span>

class PersistentFileDialog;
class QKeyEvent;
class QGroupBox;
class QPushButton;
class RichTextBox;

// The frames of Tagwell that hold insertion buttons.
enum class TagwellFrame { FormFunctions, HtmlFunctions };

// One insertion button of Tagwell. A button that inserts several pieces does
// so in separate steps at the caret, each by its rule.
struct TagwellButton
{
    const char *control;
    const char *caption;
    TagwellFrame frame;
    int slot; // top to bottom; in "HTML Functions" 0-4 left column, 5-9 right
    const char *pieces[3]; // unused pieces are nullptr; "\r\n" is a line break
    int length; // characters inserted in all
    InsertRule rule;
};

std::span<const TagwellButton> tagwellButtons();

// The filter of both file dialogs of Tagwell.
QString tagwellFilter();

// The window "Tagwell", a second editor for HTML pages: its own page, its own
// file dialogs, its own files. One instance, modeless beside the main window.
class TagwellWindow : public QDialog
{
    Q_OBJECT
public:
    explicit TagwellWindow(QWidget *owner);

    RichTextBox *RchVisible = nullptr;
    RichTextBox *rchHidden = nullptr; // never shown: the staging area of Open
    PersistentFileDialog *CommonDialog1 = nullptr; // Open, titled "Open HTML File..."
    PersistentFileDialog *CommonDialog2 = nullptr; // Save
    QGroupBox *Frame1 = nullptr; // "Form Functions"
    QGroupBox *Frame2 = nullptr; // "Tagwell Options"
    QGroupBox *Frame3 = nullptr; // "HTML Functions"

    QPushButton *button(const QString &control) const;

    // Shows the window, or brings the open one forward.
    static TagwellWindow *open(QWidget &owner);

signals:
    // The page now equals the file at path: read by Open, or written by Save.
    void pageOpened(const QString &path);
    void pageSaved(const QString &path, const QString &text);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    QPushButton *addButton(QWidget *parent, const char *control, const QString &caption, int left, int top, int width,
                           int height);
    void insert(const TagwellButton &b);
    void openFile();
    void saveFile();
};
