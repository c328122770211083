#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// A common file dialog whose settings persist from one use to the next:
// whatever a command sets stays set, and after a use it holds the chosen path
// as its initial file name. The script commands, the module library and
// Tagwell each keep their own.
class PersistentFileDialog : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Open, Save };

    explicit PersistentFileDialog(QWidget *owner);

    QString DialogTitle = QStringLiteral("Open Script...");
    // Pairs of description and pattern separated by "|".
    QString Filter = QStringLiteral("Perl Scripts (*.pl) | CGI Scripts (*.cgi)");
    int FilterIndex = 1; // counts from 1
    QString FileName;

    // Shows the dialog; returns the chosen path, or an empty string when the
    // user cancels. A chosen path becomes the next initial file name.
    QString show(Mode mode);

    // Asks the user; by default a modal QFileDialog built from the settings
    // above. Tests answer it instead.
    std::function<QString(Mode mode, const PersistentFileDialog &settings)> ask;
    // Tells the user about a failed write; by default a message box.
    std::function<void(const QString &message)> report;

    // The filter as the file dialog's name filters, one per entry.
    QStringList nameFilters() const;

private:
    QString askWithFileDialog(Mode mode) const;
    QWidget *m_owner;
};
