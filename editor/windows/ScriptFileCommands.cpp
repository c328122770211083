/*
 * Serves the main window's Open, Save and Save As commands through one shared file dialog,
 * CommonDialog1. That dialog is found or made as a direct child of the form. Opening goes through
 * openScriptFile, which loads the file into the surface and only then sets CurrentFileName and the
 * title. Saving writes the surface text with the document's own line break and emits scriptSaved
 * only after a successful write. Every failure is reported through the shared dialog.
 */
#include "editor/windows/ScriptFileCommands.h"

#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/windows/MainWindow.h"

#include <QCoreApplication>
#include <QDir>

namespace {

const QString kPlFilter = QStringLiteral("Perl Scripts (*.PL)|*.PL");
const QString kThreeEntryFilter = QStringLiteral("Perl Scripts (*.pl)|*.pl|CGI Scripts") + QStringLiteral("(*.cgi)|*.cgi|All Files (*.*)|*.*");

void reportWriteFailure(MainWindow &form, const QString &path, const QString &reason)
{
    // The message shows the path with native separators, followed by the writer's reason.
    commonDialog1(form).report(QCoreApplication::translate("ScriptFiles", "The script could not be saved to \"%1\".\n\n%2")
                                   .arg(QDir::toNativeSeparators(path), reason));
}

} // namespace

// An empty result means the caller goes on, either with the text just read or with a name to be
// created.
QString unreadableMessage(const QString &path, const FileRead &read)
{
    // A name that does not exist yet stays silent: it may be meant for a new script.
    if (read.status == FileRead::Status::Read || (read.status == FileRead::Status::CannotOpen && read.missing))
        return QString();
    if (read.status == FileRead::Status::TooLarge)
        return QCoreApplication::translate("ScriptFiles", "The file \"%1\" is too large to open.\n\nScrivel opens scripts of up to %2 MB.")
            .arg(QDir::toNativeSeparators(path))
            .arg(maxScriptBytes / (1024 * 1024));
    return QCoreApplication::translate("ScriptFiles", "The file \"%1\" cannot be opened.\n\n%2")
        .arg(QDir::toNativeSeparators(path), read.reason);
}

namespace {

void saveTo(MainWindow &form, const QString &path)
{
    QString error;
    RichTextBox *rtb = form.RichTextBox1;
    // The text is taken once and used for both the write and the signal, so scriptSaved carries
    // exactly what was written.
    const QString text = rtb->fileText();
    if (writeScriptFile(path, text, documentLineBreak(*rtb->document()), &error))
        emit form.scriptSaved(path, text);
    else
        reportWriteFailure(form, path, error);
}

void openScript(MainWindow &form, const QString &filter, int filterIndex, const QString &titlePrefix)
{
    PersistentFileDialog &dlg = commonDialog1(form);
    dlg.Filter = filter;
    dlg.FilterIndex = filterIndex;
    const QString path = dlg.show(PersistentFileDialog::Mode::Open);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // Both prefixes are the same here, so an existing file and a new name get the same title.
    openScriptFile(form, path, titlePrefix, titlePrefix);
}

} // namespace

void openScriptFile(MainWindow &form, const QString &path, const QString &titlePrefix, const QString &newTitlePrefix)
{
    PersistentFileDialog &dlg = commonDialog1(form);
    const FileRead read = LoadScriptFile(*form.RichTextBox1, path);
    // A file that is there but refused leaves the script and its name as they
    // were, so a later Save cannot write this script over it. A name that
    // does not exist yet is taken, so a later Save creates it.
    if (const QString message = unreadableMessage(path, read); !message.isEmpty()) {
        dlg.report(message);
        return;
    }
    form.CurrentFileName = path;
    // Example: c:/s/a.pl opened with open35 gives "Norvane Scrivel 3.5 - C:/S/A.PL"; the title
    // alone marks the script as titled.
    form.setWindowTitle((read.status == FileRead::Status::Read ? titlePrefix : newTitlePrefix) + path.toUpper());
    // A name that does not exist yet has no bytes, so only a real read is announced.
    if (read.status == FileRead::Status::Read)
        emit form.scriptOpened(path, read.bytes);
}

namespace {

void saveScriptAs(MainWindow &form)
{
    PersistentFileDialog &dlg = commonDialog1(form);
    dlg.DialogTitle = QStringLiteral("Save Scipt...");
    dlg.Filter = kThreeEntryFilter;
    const QString path = dlg.show(PersistentFileDialog::Mode::Save);
    if (path.isEmpty())
        return;
    // The name and title change before the write, so the script stays titled with the new path
    // even if the write fails.
    form.CurrentFileName = path;
    form.setWindowTitle(titles::open30 + path.toUpper());
    saveTo(form, path);
}

} // namespace

PersistentFileDialog &commonDialog1(MainWindow &form)
{
    // A fixed name among direct children, so every caller shares one dialog and what it remembers.
    auto *dlg = form.findChild<PersistentFileDialog *>(QStringLiteral("CommonDialog1"), Qt::FindDirectChildrenOnly);
    if (!dlg) {
        dlg = new PersistentFileDialog(&form);
        dlg->setObjectName(QStringLiteral("CommonDialog1"));
    }
    return *dlg;
}

void SaveScript(MainWindow &form)
{
    QString target = form.CurrentFileName;
    // An untitled script asks for a target; a titled one asks mayReplace when it is set, and saves
    // without asking when it is not.
    if (form.isUntitled()) {
        PersistentFileDialog &dlg = commonDialog1(form);
        dlg.Filter = kPlFilter;
        target = dlg.show(PersistentFileDialog::Mode::Save);
        if (target.isEmpty())
            return;
    } else if (form.mayReplace && !form.mayReplace(target)) {
        return;
    }
    saveTo(form, target);
}

void installScriptFileCommands(MainWindow &form)
{
    // Makes the shared dialog now, so it exists before any command runs.
    commonDialog1(form);
    form.setHandler(QStringLiteral("open1"), [&form] { openScript(form, kThreeEntryFilter, 1, titles::open35); });
    // The tool-strip Open uses the .PL-only filter with index 2 and the 3.0 title prefix; the
    // menu's Open uses the three-entry filter and the 3.5 prefix.
    form.setHandler(QStringLiteral("Command2"), [&form] { openScript(form, kPlFilter, 2, titles::open30); });
    form.setHandler(QStringLiteral("save1"), [&form] { SaveScript(form); });
    form.setHandler(QStringLiteral("Command3"), [&form] { SaveScript(form); });
    form.setHandler(QStringLiteral("saveas1"), [&form] { saveScriptAs(form); });
}
