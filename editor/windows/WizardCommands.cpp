/*
 * Wires five main window commands to three actions: starting a program picked in a file dialog,
 * loading a wizard file into the main surface, and opening the wizards page in the browser. The
 * file dialog and the message box are reached through one static hook table, so both can be
 * replaced. The settings of each dialog live in a WizardDialogs child of the main window, found by
 * its object name, so a file picked once seeds the next dialog of that kind. Filters are written
 * as "description|patterns" pairs and are turned into Qt name filters when the dialog opens.
 */
#include "editor/windows/WizardCommands.h"

#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/windows/Documents.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptFileCommands.h"
#include "platform/desktop/Desktop.h"
#include "platform/process/Process.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QSortFilterProxyModel>

#include <algorithm>

namespace {

const QString kExecutables = QStringLiteral("Executables (*.EXE)|*.EXE");
const QString kPrograms = QStringLiteral("Programs (*)");

// Keeps folders, .exe files and files this system can run, so that native
// programs show beside the .EXE ones.
class ProgramFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // With a source that is not a QFileSystemModel, every row is kept.
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (!files)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        // Folders stay so the user can move through them, and the suffix test ignores case, so
        // "SETUP.EXE" and "setup.exe" both pass.
        return info.isDir() || info.isExecutable() || info.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
    }
};

std::optional<QString> askWithFileDialog(QWidget *parent, const WizardDialog &settings)
{
    QFileDialog dialog(parent);
    // Qt's own dialog is used because a proxy model is applied only by it, not by a native dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!settings.DialogTitle.isEmpty())
        dialog.setWindowTitle(settings.DialogTitle);
    if (settings.offersPrograms)
        dialog.setProxyModel(new ProgramFilter(&dialog));
    const QStringList filters = settings.nameFilters();
    dialog.setNameFilters(filters);
    // selectedFilter clamps its index, so at() stays in range.
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.at(settings.selectedFilter()));
    // The last file picked opens the dialog in its folder, with its name selected.
    if (!settings.FileName.isEmpty()) {
        const QFileInfo initial(settings.FileName);
        dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    // A cancelled dialog, or one that returns no file, gives nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void defaultMessage(QWidget *parent, const QString &message)
{
    QMessageBox::information(parent, QCoreApplication::applicationName(), message, QMessageBox::Ok);
}

} // namespace

QStringList WizardDialog::nameFilters() const
{
    QStringList result;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    // Parts are read in pairs, and an odd last part is dropped. "Scrivel Wizards (*.plw)|*.plw"
    // gives "Scrivel Wizards (*.plw)", and the patterns "*.a;*.b" become "*.a *.b". A description
    // that begins with "(" is kept whole.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i).trimmed();
        // The description may show its patterns already; the dialog reads
        // the patterns from the brackets, so give it the real ones.
        if (const qsizetype open = description.lastIndexOf(QLatin1Char('(')); open > 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(open).trimmed();
        const QString patterns = parts.at(i + 1).trimmed().replace(QLatin1Char(';'), QLatin1Char(' '));
        result << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    if (offersPrograms)
        result << kPrograms;
    return result;
}

int WizardDialog::selectedFilter() const
{
    // Counted over the entries shown: with this system's programs offered,
    // entry 2 is the one that lists them.
    const int entries = static_cast<int>(nameFilters().size());
    if (entries == 0)
        return 0;
    // FilterIndex is 1-based and clamped. With the executables filter and programs offered, the
    // entries are "Executables (*.EXE)" and "Programs (*)", so 2 picks index 1. Zero or less picks
    // the first entry and too large a value picks the last.
    return std::clamp(FilterIndex, 1, entries) - 1;
}

WizardDialogs::WizardDialogs(QObject *parent) : QObject(parent)
{
    // This object name is what wizardDialogs looks it up by.
    setObjectName(QStringLiteral("WizardDialogs"));
    CommonDialog2.Filter = QStringLiteral("Scrivel Wizards (*.plw)|*.plw");
    CommonDialog3.Filter = kExecutables;
    CommonDialog4.Filter = kExecutables;
    CommonDialog3.offersPrograms = CommonDialog4.offersPrograms = true;
}

WizardDialogs &wizardDialogs(MainWindow &form)
{
    // The child is created on first use and owned by the form, so the dialogs' settings last as
    // long as that window.
    auto *dialogs = form.findChild<WizardDialogs *>(QStringLiteral("WizardDialogs"), Qt::FindDirectChildrenOnly);
    if (!dialogs)
        dialogs = new WizardDialogs(&form);
    return *dialogs;
}

WizardHooks &wizardHooks()
{
    // One table for the whole program, set up on first call; a function replaced in it applies to
    // every later command.
    static WizardHooks hooks{askWithFileDialog, defaultMessage};
    return hooks;
}

void RunWizard(MainWindow &form, WizardDialog &dialog, bool tellFailure)
{
    // Each run resets the filter and picks entry 2. Without programs offered there is one entry,
    // so the clamp falls back to it.
    dialog.Filter = kExecutables;
    dialog.FilterIndex = 2;
    const std::optional<QString> chosen = wizardHooks().askOpenFile(&form, dialog);
    // A cancel and a program that did not start give the same message, and only when tellFailure
    // is set.
    if (!chosen || chosen->isEmpty()) {
        if (tellFailure)
            wizardHooks().showMessage(&form, wizardmessages::cancelled);
        return;
    }
    dialog.FileName = *chosen;

    // The whole path is the program, whatever blanks or shell characters it
    // holds; nothing is waited for and nothing is kept.
    platform::StartOptions options;
    options.wait = false;
    options.showWindow = platform::SW_SHOWMINIMIZED;
    // encodeName gives the path in the file system's local encoding.
    std::string program = QFile::encodeName(*chosen).toStdString();
    if (program.find('/') == std::string::npos)
        program = "./" + program; // a bare name is a file here, not one on the search path
    const bool started = platform::StartProgram(program, {}, options).started;
    if (!started && tellFailure)
        wizardHooks().showMessage(&form, wizardmessages::cancelled);
}

void OpenWizard(MainWindow &form)
{
    WizardDialog &dialog = wizardDialogs(form).CommonDialog2;
    dialog.FilterIndex = 2;
    const std::optional<QString> chosen = wizardHooks().askOpenFile(&form, dialog);
    if (!chosen || chosen->isEmpty())
        return;
    dialog.FileName = *chosen;
    form.CurrentFileName = *chosen;
    const FileRead read = LoadScriptFile(*form.RichTextBox1, *chosen);
    // An empty message means the file was read; otherwise it says why not.
    if (const QString message = unreadableMessage(*chosen, read); !message.isEmpty())
        wizardHooks().showMessage(&form, message);
}

void DownloadWizards(MainWindow &form)
{
    const QString page = documents::wizardsPage();
    // When no document opener succeeds, the message names the page to visit.
    if (!platform::OpenDocument(page.toStdString()))
        wizardHooks().showMessage(&form, wizardmessages::noBrowser.arg(page));
}

void installWizardCommands(MainWindow &form)
{
    MainWindow *f = &form;
    // Command42 and Command48 share CommonDialog4 and so its last file; only Command48 tells the
    // user when nothing started.
    form.setHandler(QStringLiteral("wizard1"), [f] { RunWizard(*f, wizardDialogs(*f).CommonDialog3, false); });
    form.setHandler(QStringLiteral("Command42"), [f] { RunWizard(*f, wizardDialogs(*f).CommonDialog4, false); });
    form.setHandler(QStringLiteral("Command48"), [f] { RunWizard(*f, wizardDialogs(*f).CommonDialog4, true); });
    form.setHandler(QStringLiteral("openwiz1"), [f] { OpenWizard(*f); });
    form.setHandler(QStringLiteral("Command40"), [f] { DownloadWizards(*f); });
}
