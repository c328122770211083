#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class MainWindow;
class QWidget;

// One open-file dialog of the wizard commands. Its settings persist between
// uses, and after a use it holds the chosen path as its initial file name.
struct WizardDialog
{
    QString DialogTitle;
    QString Filter; // pairs of description and pattern separated by "|"
    int FilterIndex = 1; // counts from 1; beyond the list: its last entry
    QString FileName;
    // Also offer the programs of this system (executable files without the
    // .EXE ending).
    bool offersPrograms = false;

    // The filter as the file dialog's name filters, one per entry.
    QStringList nameFilters() const;
    // Index (from 0) into nameFilters() of the entry that shows first.
    int selectedFilter() const;
};

// The three wizard dialogs of a main window.
class WizardDialogs : public QObject
{
    Q_OBJECT
public:
    explicit WizardDialogs(QObject *parent);
    WizardDialog CommonDialog2; // Open Wizard
    WizardDialog CommonDialog3; // Run Wizard from the Tools menu
    WizardDialog CommonDialog4; // Run Wizard from the frame and the tool strip
};
WizardDialogs &wizardDialogs(MainWindow &form);

// What the wizard commands ask and tell the user; tests replace them.
struct WizardHooks
{
    // Shows an open dialog with the settings; the chosen path, or nothing
    // when the user cancels. Default: a modal QFileDialog.
    std::function<std::optional<QString>(QWidget *parent, const WizardDialog &dialog)> askOpenFile;
    // Default: a message box with the application title as caption.
    std::function<void(QWidget *parent, const QString &message)> showMessage;
};
WizardHooks &wizardHooks();

namespace wizardmessages {
inline const QString cancelled = QStringLiteral("You have selected cancel. No wizard will be ran.");
// %1: the address.
inline const QString noBrowser = QStringLiteral("No web browser could be started to open %1.");
} // namespace wizardmessages

// Run Wizard: asks for a program with the dialog and starts it without
// waiting and without a shell; the path is one program, blanks and all.
// With tellFailure, a cancel or a failed start shows the cancel message.
void RunWizard(MainWindow &form, WizardDialog &dialog, bool tellFailure);

// Open Wizard: the chosen wizard file becomes CurrentFileName and replaces
// the script; the title stays as it was.
void OpenWizard(MainWindow &form);

// Download Wizards: the maker's wizard page in the web browser.
void DownloadWizards(MainWindow &form);

// wizard1, Command42, Command48, openwiz1, Command40.
void installWizardCommands(MainWindow &form);
