/*
 * Implements the main window's open, save and save-as commands around one CommonDialog1. That
 * dialog is found as a direct child named "CommonDialog1", created on first use, and keeps its
 * settings between commands. Chosen paths go to Form1's CurrentFileName and window title. Files
 * are read through LoadScriptFile and written through writeScriptFile with QSaveFile. The ask and
 * report members let tests replace the file dialog and the failure message.
 */
#include "ScriptFiles.h"

#include "Form1.h"
#include "RichTextBox.h"
#include "sopen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>

namespace {

const QString kPlFilter = QStringLiteral("Perl Scripts (*.PL)|*.PL");
// The two literals join as "CGI Scripts(*.cgi)". nameFilters keeps that as it is, because it
// already ends with its pattern in parentheses.
const QString kThreeEntryFilter = QStringLiteral("Perl Scripts (*.pl)|*.pl|CGI Scripts") + QStringLiteral("(*.cgi)|*.cgi|All Files (*.*)|*.*");

void reportWriteFailure(Form1 &form, const QString &path, const QString &reason)
{
    commonDialog1(form).report(QCoreApplication::translate("ScriptFiles", "The script could not be saved to \"%1\".\n\n%2")
                                   .arg(QDir::toNativeSeparators(path), reason));
}

void saveTo(Form1 &form, const QString &path)
{
    QString error;
    // Line breaks are written in the style scriptLineBreaks reports for the text box. A failure
    // shows writeScriptFile's reason next to the native path.
    if (!writeScriptFile(path, form.RichTextBox1->text(), &error, scriptLineBreaks(*form.RichTextBox1)))
        reportWriteFailure(form, path, error);
}

void openScript(Form1 &form, const QString &filter, int filterIndex, const QString &titlePrefix)
{
    CommonDialog1 &dlg = commonDialog1(form);
    dlg.Filter = filter;
    dlg.FilterIndex = filterIndex;
    const QString path = dlg.show(CommonDialog1::Mode::Open);
    if (path.isEmpty())
        return;
    // The title and name follow the choice even when the file cannot be read,
    // so a later Save creates it.
    form.CurrentFileName = path;
    LoadScriptFile(*form.RichTextBox1, path);
    // The title is the prefix followed by the path in capitals.
    form.setWindowTitle(titlePrefix + path.toUpper());
}

void saveScriptAs(Form1 &form)
{
    CommonDialog1 &dlg = commonDialog1(form);
    dlg.DialogTitle = QStringLiteral("Save Scipt...");
    dlg.Filter = kThreeEntryFilter;
    const QString path = dlg.show(CommonDialog1::Mode::Save);
    if (path.isEmpty())
        return;
    form.CurrentFileName = path;
    // The name and title change before the write, so they stay set even if saving fails.
    form.setWindowTitle(titles::open30 + path.toUpper());
    saveTo(form, path);
}

} // namespace

CommonDialog1::CommonDialog1(QWidget *owner) : QObject(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("CommonDialog1"));
    // The default ask shows the real file dialog; the default report shows a warning box owned by
    // the window.
    ask = [this](Mode mode, const CommonDialog1 &) { return askWithFileDialog(mode); };
    report = [this](const QString &message) {
        QMessageBox::warning(m_owner, QCoreApplication::applicationName(), message, QMessageBox::Ok);
    };
}

QStringList CommonDialog1::nameFilters() const
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList filters;
    // Entries come in description/pattern pairs, and a trailing description without a pattern is
    // dropped. Semicolons become spaces, so "*.pl;*.cgi" turns into "*.pl *.cgi".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        QString patterns = parts.at(i + 1).trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // The descriptions mostly carry their pattern already; the dialog
        // reads the patterns from the last parentheses.
        if (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')'), Qt::CaseInsensitive))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

QString CommonDialog1::askWithFileDialog(Mode mode) const
{
    QFileDialog dialog(m_owner, DialogTitle);
    dialog.setAcceptMode(mode == Mode::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // A name typed for a file that does not exist yet is a valid answer to
    // Open too; the commands never ask before replacing a file.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = nameFilters();
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1 and is clamped to the list. Command2 passes 2 with the
        // one-entry kPlFilter, which selects its only filter.
        dialog.selectNameFilter(filters.at(qBound(0, FilterIndex - 1, int(filters.size()) - 1)));
    }
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    // A cancel, or an accept with no file, gives an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString CommonDialog1::show(Mode mode)
{
    const QString path = ask(mode, *this);
    // A cancel leaves the previous FileName as the next initial name.
    if (!path.isEmpty())
        FileName = path;
    return path;
}

CommonDialog1 &commonDialog1(Form1 &form)
{
    auto *dlg = form.findChild<CommonDialog1 *>(QStringLiteral("CommonDialog1"), Qt::FindDirectChildrenOnly);
    if (!dlg)
        dlg = new CommonDialog1(&form);
    return *dlg;
}

bool writeScriptFile(const QString &path, const QString &text, QString *error, ScriptLineBreaks breaks)
{
    // QSaveFile writes beside the target and renames over it on commit, with
    // the old file's permissions: a failed write leaves the old content whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QString body = text;
    if (breaks == ScriptLineBreaks::Lf)
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QByteArray bytes = encodeScriptText(body) + QByteArrayLiteral("\r\n");
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        // cancelWriting discards the temporary file, so the existing file stays as it was.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void SaveScript(Form1 &form)
{
    QString target = form.CurrentFileName;
    // Saving an untitled script asks with the *.PL filter, and a cancel saves nothing.
    if (form.isUntitled()) {
        CommonDialog1 &dlg = commonDialog1(form);
        dlg.Filter = kPlFilter;
        target = dlg.show(CommonDialog1::Mode::Save);
        if (target.isEmpty())
            return;
    }
    saveTo(form, target);
}

void installScriptFileCommands(Form1 &form)
{
    // Creates the dialog now, so every command finds the same instance.
    commonDialog1(form);
    form.setHandler(QStringLiteral("open1"), [&form] { openScript(form, kThreeEntryFilter, 1, titles::open35); });
    form.setHandler(QStringLiteral("Command2"), [&form] { openScript(form, kPlFilter, 2, titles::open30); });
    form.setHandler(QStringLiteral("save1"), [&form] { SaveScript(form); });
    form.setHandler(QStringLiteral("Command3"), [&form] { SaveScript(form); });
    form.setHandler(QStringLiteral("saveas1"), [&form] { saveScriptAs(form); });
}
