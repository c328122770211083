#include "editor/ui/PersistentFileDialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

PersistentFileDialog::PersistentFileDialog(QWidget *owner) : QObject(owner), m_owner(owner)
{
    ask = [this](Mode mode, const PersistentFileDialog &) { return askWithFileDialog(mode); };
    report = [this](const QString &message) {
        QMessageBox::warning(m_owner, QCoreApplication::applicationName(), message, QMessageBox::Ok);
    };
}

QStringList PersistentFileDialog::nameFilters() const
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList filters;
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

QString PersistentFileDialog::askWithFileDialog(Mode mode) const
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
        dialog.selectNameFilter(filters.at(qBound(0, FilterIndex - 1, int(filters.size()) - 1)));
    }
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString PersistentFileDialog::show(Mode mode)
{
    const QString path = ask(mode, *this);
    if (!path.isEmpty())
        FileName = path;
    return path;
}
