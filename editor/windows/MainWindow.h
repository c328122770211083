#pragma once

#include <QHash>
#include <QMainWindow>
#include <QString>
#include <functional>

class QAbstractButton;
class QAction;
class QGroupBox;
class QLineEdit;
class QMenu;
class QStatusBar;
class QWidget;
class RichTextBox;

// Window titles: the title alone tells whether the script has a file.
namespace titles {
inline const QString start = QStringLiteral("Norvane Scrivel 3.5 - Untitled.pl");
inline const QString afterNew = QStringLiteral("Norvane Scrivel 3.0: Untitled.pl");
inline const QString afterClose = QStringLiteral("Norvane Scrivel 3.5: Untitled.pl");
// Followed by the full path in upper case.
inline const QString open35 = QStringLiteral("Norvane Scrivel 3.5 - ");
inline const QString open30 = QStringLiteral("Norvane Scrivel 3.0 - ");
} // namespace titles

// The main window: tool strip, editing surface, the three button frames, the
// menus and the document state (title and CurrentFileName).
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    RichTextBox *RichTextBox1 = nullptr;
    QLineEdit *Text1 = nullptr; // hidden, locked; two snippets read it
    QWidget *Toolbar1 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QGroupBox *Frame3 = nullptr;
    QStatusBar *StatusBar1 = nullptr;

    // The path Save writes to while the script is titled. New and Close keep it.
    QString CurrentFileName;

    bool isUntitled() const;

    // Controls by their designed names: buttons of the tool strip and the
    // frames, and menu items (menus and submenus included).
    QAbstractButton *button(const QString &name) const;
    QAction *menuItem(const QString &name) const;
    QMenu *menu(const QString &name) const;

    // What a click on a control (or its menu item) does. Commands of other
    // windows are installed here by their own modules.
    using Handler = std::function<void()>;
    void setHandler(const QString &control, Handler handler);
    void run(const QString &control);

    // Ends the process; tests replace it.
    std::function<void()> endProgram;
    // Asked before Exit, the Exit button or the close box ends the program;
    // false keeps it running. Unset: it ends without a question.
    std::function<bool()> mayEnd;
    // Asked before Save replaces the file at path of a titled script; false
    // stops the Save.
    std::function<bool(const QString &path)> mayReplace;

    // A word shown after the title (the document state stays the title alone).
    void setTitleMarker(const QString &marker);
    QString shownTitle() const;

signals:
    // The script's text now equals a file's: read by Open (its bytes), or
    // written by Save (the text as written, each line with its own break).
    void scriptOpened(const QString &path, const QByteArray &bytes);
    void scriptSaved(const QString &path, const QString &fileText);

protected:
    void closeEvent(QCloseEvent *e) override;
    bool event(QEvent *e) override;

private:
    void buildToolbar(QWidget *client);
    void buildFrames(QWidget *client);
    void buildMenus();
    void installOwnCommands();
    QAbstractButton *addButton(QGroupBox *parent, const char *name, const QString &caption, const char *tooltip,
                               int left, int top, int width, int height);

    QHash<QString, QAbstractButton *> m_buttons;
    QHash<QString, QAction *> m_actions;
    QHash<QString, QMenu *> m_menus;
    QHash<QString, Handler> m_handlers;
    QString m_marker;
    bool m_ending = false;
};

// Installs the commands that other modules of the editor serve.
void installEditorCommands(MainWindow &form);
