#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class MainWindow;
class QPushButton;
class RichDocumentBox;

// The help window: one rich-text document at a time, shown maximized, with
// "Close Help" and "Print Help" below it.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    // Load: a new help window starts with the help document.
    explicit HelpWindow(QWidget *owner = nullptr);

    // Laid out as the document sets it: indents, hanging bullets, alignment.
    RichDocumentBox *RichTextBox1 = nullptr;
    QPushButton *Command1 = nullptr; // "Close Help"
    QPushButton *Command2 = nullptr; // "Print Help"

    // Loads a document by bare name, replacing what the field shows. False
    // (and the field unchanged) when the file is missing or unreadable.
    bool loadDocument(const QString &bareName);
    // Bare name of the document shown; empty when none could be loaded.
    QString documentName() const { return m_document; }

private:
    QString m_document;
};

// The open help window, or null.
HelpWindow *helpWindow();

// help2, Command50 and tutorial: shows the help window (created on first use,
// reused while open), maximized, with the document. A document that cannot be
// read is reported; the window is not left empty because of it.
void showHelpDocument(MainWindow &form, const QString &bareName);

// Opens a document shipped beside the program with the desktop's program for
// its type ("scrivel3.doc", "license.txt"); a missing one is reported.
void openOutsideDocument(MainWindow &form, const QString &bareName);

// What the help commands say to the user; tests replace it. Defaults to a
// message box with the application title as caption.
struct HelpHooks
{
    std::function<void(QWidget *parent, const QString &message)> showMessage;
    // The desktop's opener that "Help on Scrivel" starts with the manual.
    QString manualOpener = QStringLiteral("xdg-open");
};
HelpHooks &helpHooks();

namespace helpmessages {
// %1: the document's bare name.
inline const QString missingDocument =
    QStringLiteral("The document \"%1\" could not be found or read. Reinstalling Scrivel restores it.");
inline const QString cannotOpen = QStringLiteral("No program could be started to open \"%1\".");
} // namespace helpmessages

// Command46 "Help on Scrivel": opens the manual with the desktop's program
// for it; where there is none (the opener fails, or cannot be started), the
// manual is shown in the help window instead. Never waits for the opener.
void openManual(MainWindow &form);

// help2, Command50, tutorial, Command46, licens1, homepage1.
void installHelpCommands(MainWindow &form);
