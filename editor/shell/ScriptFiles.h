#pragma once

#include "sopen.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class Form1;

// The one file dialog of the script commands. Its settings persist from one
// use to the next: whatever a command sets stays set, and after a use it holds
// the chosen path as its initial file name.
class CommonDialog1 : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Open, Save };

    explicit CommonDialog1(QWidget *owner);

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
    std::function<QString(Mode mode, const CommonDialog1 &settings)> ask;
    // Tells the user about a failed write; by default a message box.
    std::function<void(const QString &message)> report;

    // The filter as the file dialog's name filters, one per entry.
    QStringList nameFilters() const;

private:
    QString askWithFileDialog(Mode mode) const;
    QWidget *m_owner;
};

// The CommonDialog1 of the window, created at its first use.
CommonDialog1 &commonDialog1(Form1 &form);

// Writes the text as a script file: the text, then one CR LF. With LF breaks
// the text's CR LF line breaks are written as LF; the closing CR LF stays.
// The old file is replaced only once the new content is completely on disk.
// On failure returns false and sets error to the reason.
bool writeScriptFile(const QString &path, const QString &text, QString *error,
                     ScriptLineBreaks breaks = ScriptLineBreaks::CrLf);

// Save: to CurrentFileName, or to a name asked for while the script is untitled.
void SaveScript(Form1 &form);

// open1, Command2, save1, Command3 and saveas1.
void installScriptFileCommands(Form1 &form);
