#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

class MainWindow;
class QLabel;
class QPushButton;

// The about box: title, version, maker, a copyright warning, OK (Enter and
// Escape) and "System Info...". Not modal; one instance.
class AboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit AboutBox(QWidget *owner = nullptr);

    QLabel *picIcon = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblDescription = nullptr;
    QLabel *lblDisclaimer = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSysInfo = nullptr;

public slots:
    // OK, Enter, Escape and the close box all end here: the box is discarded.
    void done(int result) override;
};

// The open about box, or null.
AboutBox *aboutWindow();
// about1: shows the about box, or brings the open one forward.
void showAbout(MainWindow &form);

// Reads a registry value: REG_SZ as text (a closing NUL dropped), REG_DWORD
// as decimal digits; other types leave KeyVal as passed. A missing key or
// value, or one longer than 1024 bytes, empties KeyVal and returns false.
bool GetKeyValue(std::uint32_t KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal);

// Starts the system-information program named by the registry, else one of
// this desktop, else says that none is available.
void StartSysInfo(QWidget *parent);

// What the about box tells the user; tests replace it. Default: a message
// box with the application title as caption.
struct AboutHooks
{
    std::function<void(QWidget *parent, const QString &message)> showMessage;
};
AboutHooks &aboutHooks();

namespace aboutmessages {
inline const QString noSysInfo = QStringLiteral("System Information Is Unavailable At This Time");
}

// about1.
void installAboutCommands(MainWindow &form);
