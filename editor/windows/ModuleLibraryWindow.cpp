/*
 * Shows a fixed-size dialog where a code module file is loaded into a plain-text editor, read or
 * changed, and saved again. Load and Save both go through one PersistentFileDialog, which also
 * reports every failure. Loading is a bounded read under an hourglass, and each read status maps
 * to its own message. OK and Cancel both just close the dialog, which then deletes itself. Escape
 * is swallowed, so the text goes only by a button or the close box. The main-window controls ml1,
 * Command41 and Command49 all open it through showSingleWindow.
 */
#include "editor/windows/ModuleLibraryWindow.h"

#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/ui/SingleWindow.h"
#include "editor/ui/Twips.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptFileCommands.h"
#include "editor/ui/DesignedLayout.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace {

const QString kInstruction = QStringLiteral(
    "You can use the module by RightClick the Module Code Textbox and Selecting Copy. When you finish press OK. "
    "Then in the Scrivel Perl Coding Window Select Paste.");

// The hourglass for as long as a file is read, whatever way the read ends.
struct BusyCursor
{
    // Restoring in the destructor pairs each override with exactly one restore, however the scope
    // is left; copying is deleted because a copy would restore the cursor twice.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

// Parented to the main window, so a still-open library is deleted with it; all geometry is given
// in twips and converted by twips().
ModuleLibraryWindow::ModuleLibraryWindow(MainWindow &form) : QDialog(&form)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("Module Library"));
    // Only a title and a close box are requested, so the dialog offers no minimize or maximize
    // button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing frees the window and the module text with it, which is why Escape is blocked below.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(twips(9270), twips(5910));
    setFont(dialogFont());

    Frame1 = new QGroupBox(QStringLiteral("Module"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twips(120), twips(60), twips(7695), twips(5730));
    Label1 = new QLabel(kInstruction, Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    placeInFrame(Label1, Frame1, 120, 240, 7455, 615);
    auto *moduleLabel = new QLabel(QStringLiteral("Module:"), Frame1);
    placeInFrame(moduleLabel, Frame1, 120, 900, 1215, 255);
    Text1 = new QPlainTextEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    placeInFrame(Text1, Frame1, 120, 1200, 7455, 4335);
    moduleLabel->setBuddy(Text1);

    const char *names[] = {"Command1", "Command2", "Command3", "Command4"};
    const QString captions[] = {QStringLiteral("Load..."), QStringLiteral("Save.."), QStringLiteral("OK"),
                                QStringLiteral("Cancel")};
    QPushButton *buttons[4];
    for (int i = 0; i < 4; ++i) {
        buttons[i] = new QPushButton(captions[i], this);
        buttons[i]->setObjectName(QString::fromLatin1(names[i]));
        // No button becomes the dialog's default, so Enter does not click OK or Cancel and close
        // the window.
        buttons[i]->setAutoDefault(false);
        // One column of buttons 480 twips apart: Command3 (i = 2) has its top at 240 + 960 = 1200
        // twips.
        buttons[i]->setGeometry(twips(8040), twips(240 + 480 * i), twips(975), twips(375));
    }
    Command1 = buttons[0];
    Command2 = buttons[1];
    Command3 = buttons[2];
    Command4 = buttons[3];

    CMDialog1 = new PersistentFileDialog(this);
    CMDialog1->setObjectName(QStringLiteral("CMDialog1"));
    CMDialog1->DialogTitle = QString();
    // The file dialog offers only *.smx files, and DialogTitle is cleared.
    CMDialog1->Filter = QStringLiteral("Scrivel Modules (*.smx)|*.smx");
    CMDialog1->FilterIndex = 1;

    connect(Command1, &QPushButton::clicked, this, &ModuleLibraryWindow::load);
    connect(Command2, &QPushButton::clicked, this, &ModuleLibraryWindow::save);
    // OK and Cancel alike: the module text goes with the window.
    connect(Command3, &QPushButton::clicked, this, &QDialog::close);
    connect(Command4, &QPushButton::clicked, this, &QDialog::close);
}

QString ModuleLibraryWindow::moduleText() const
{
    return RichTextBox::toCrLf(Text1->document()->toRawText());
}

void ModuleLibraryWindow::LoadModuleFile(const QString &path)
{
    // A file of the system's own may report no size: it is read one byte
    // past the limit at most, so no source can fill the memory.
    FileRead read;
    {
        // The busy scope ends before the switch, so the hourglass is gone before any message box
        // appears.
        BusyCursor busy;
        read = readFileBytes(path, maxModuleBytes);
    }
    // Each failure returns before Text1 is touched, so the text already in the window stays.
    // TooLarge names no path, NotAFile adds the read's reason, and CannotOpen and ReadFailed give
    // the path only.
    switch (read.status) {
    case FileRead::Status::Read:
        break;
    case FileRead::Status::TooLarge:
        CMDialog1->report(QStringLiteral("The file is too large to open."));
        return;
    case FileRead::Status::NotAFile:
        CMDialog1->report(QStringLiteral("Can't open file: ") + path + QStringLiteral("\n\n") + read.reason);
        return;
    case FileRead::Status::CannotOpen:
    case FileRead::Status::ReadFailed:
        CMDialog1->report(QStringLiteral("Can't open file: ") + path);
        return;
    }
    // One line per line: CR LF counts as one line break, as in the file.
    setFileText(*Text1->document(), decodeScriptText(read.bytes));
    // A cursor made from the document sits at position 0, so the view starts at the module's first
    // line.
    Text1->setTextCursor(QTextCursor(Text1->document()));
}

void ModuleLibraryWindow::load()
{
    // The name from an earlier Load or Save is dropped, so the Open dialog starts without one.
    CMDialog1->FileName.clear();
    const QString path = CMDialog1->show(PersistentFileDialog::Mode::Open);
    if (path.isEmpty())
        return;
    // A file whose reported size is already over the limit is refused without being read. One that
    // reports no size still gets the bounded read in LoadModuleFile.
    if (QFileInfo(path).size() > maxModuleBytes) {
        CMDialog1->report(QStringLiteral("The file is too large to open."));
        return;
    }
    LoadModuleFile(path);
}

void ModuleLibraryWindow::save()
{
    const QString path = CMDialog1->show(PersistentFileDialog::Mode::Save);
    if (path.isEmpty())
        return;
    QString error;
    // On failure the message shows the path with native separators, e.g. C:/m/a.smx as C:\m\a.smx
    // on Windows, followed by the writer's error text.
    if (!writeScriptFile(path, *Text1->document(), &error))
        CMDialog1->report(QStringLiteral("The module could not be saved to \"%1\".\n\n%2")
                              .arg(QDir::toNativeSeparators(path), error));
}

// Escape would close the window and lose its text; only the buttons and the
// close box may do that.
void ModuleLibraryWindow::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // Accepting and returning keeps the key away from QDialog's handler, which would reject
        // and so close the dialog.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

ModuleLibraryWindow *ModuleLibraryWindow::open(MainWindow &form)
{
    return showSingleWindow<ModuleLibraryWindow>(form, [&form] { return new ModuleLibraryWindow(form); });
}

void installModuleLibraryCommands(MainWindow &form)
{
    // The one handler is copied to all three controls, so the menu item and both buttons do the
    // same thing.
    const MainWindow::Handler open = [&form] { ModuleLibraryWindow::open(form); };
    for (const char *control : {"ml1", "Command41", "Command49"})
        form.setHandler(QString::fromLatin1(control), open);
}
