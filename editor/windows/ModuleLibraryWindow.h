#pragma once

#include <QDialog>
#include <QString>

class PersistentFileDialog;
class MainWindow;
class QKeyEvent;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Module Library": load a code module (*.smx) into Text1, read or edit it,
// save it again. Nothing goes into the script except by the user's own copy.
class ModuleLibraryWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ModuleLibraryWindow(MainWindow &form);

    // Module files above this size are refused.
    static constexpr qint64 maxModuleBytes = 65000;

    QGroupBox *Frame1 = nullptr; // "Module"
    QLabel *Label1 = nullptr; // the instruction
    QPlainTextEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr; // "Load..."
    QPushButton *Command2 = nullptr; // "Save.."
    QPushButton *Command3 = nullptr; // "OK"
    QPushButton *Command4 = nullptr; // "Cancel"
    // Serves Load and Save; keeps the last chosen path. Its report hook shows
    // the window's messages.
    PersistentFileDialog *CMDialog1 = nullptr;

    // Reads the file into Text1, or says it cannot be opened.
    void LoadModuleFile(const QString &path);

    // Text1 as the module file holds it: lines end in CR LF.
    QString moduleText() const;

    static ModuleLibraryWindow *open(MainWindow &form);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void load();
    void save();
};

// ml1, Command41 and Command49.
void installModuleLibraryCommands(MainWindow &form);
