/*
 * Builds the about box at designed twip positions and keeps at most one instance through a guarded
 * pointer that empties when the box is deleted. The System Info button goes through StartSysInfo.
 * That function reads two registry places via GetKeyValue, falls back to a system-information
 * program of the desktop, and otherwise shows a message through a replaceable hook. showAbout is
 * bound to the about1 command.
 */
#include "editor/windows/AboutBox.h"

#include "editor/ui/Twips.h"
#include "editor/windows/Documents.h"
#include "editor/windows/MainWindow.h"
#include "platform/desktop/Desktop.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "editor/ui/DesignedLayout.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <array>

namespace {

// Set by showAbout. QPointer turns null once the box is deleted after done, so the next showAbout
// builds a new box.
QPointer<AboutBox> g_about;

// Where the system-information program is registered.
struct SysInfoPlace
{
    const char *key;
    const char *value;
};
// One registry value holds a full command for the program; the other holds a folder in which the
// program file is looked for.
constexpr SysInfoPlace kSysInfoPath{"SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH"};
constexpr SysInfoPlace kSysInfoFolder{"SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO"};

// The etched separator: a grey line with a white one of width 2 right below.
class EtchedLine : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        p.drawLine(0, 0, width(), 0);
        p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 2));
        p.drawLine(0, 2, width(), 2);
    }
};

// Converts a designed rectangle to pixels, dividing each part by 15 on its own.
QRect twipRect(int left, int top, int width, int height)
{
    return {twips(left), twips(top), twips(width), twips(height)};
}

void defaultMessage(QWidget *parent, const QString &message)
{
    QMessageBox::information(parent, QCoreApplication::applicationName(), message, QMessageBox::Ok);
}

// A registered value is a command line; a value that names an existing file
// is that one program, blanks and all.
bool startRegistered(const QString &value)
{
    platform::StartOptions options;
    options.wait = false;
    options.showWindow = platform::SW_SHOWNORMAL;
    const std::string local = QFile::encodeName(value).toStdString();
    // A value that is an existing file and contains a slash starts as one program, even with
    // blanks in its name. Any other value is parsed as a command line. Neither call waits for the
    // program.
    if (QFileInfo(value).isFile() && value.contains(QLatin1Char('/')))
        return platform::StartProgram(local, {}, options).started;
    return platform::StartCommandLine(local, options).started;
}

} // namespace

AboutHooks &aboutHooks()
{
    static AboutHooks hooks{defaultMessage};
    return hooks;
}

AboutBox::AboutBox(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // 5730 by 3555 twips is a fixed 382 by 237 pixels, so the designed positions below stay valid.
    setFixedSize(twips(5730), twips(3555));
    setFont(dialogFont());

    const QString title = QCoreApplication::applicationName();
    setWindowTitle(QStringLiteral("About ") + title);

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setGeometry(twipRect(240, 240, 540, 540));
    picIcon->setPixmap(QIcon(QStringLiteral(":/scrivel3/icons/scrivel3.xpm")).pixmap(picIcon->size()));

    lblTitle = new QLabel(title, this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setGeometry(twipRect(1050, 240, 3885, 480));
    // The title's font grows by half from the dialog font the label inherits, and turns bold.
    QFont big = lblTitle->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    lblTitle->setFont(big);

    // "Version major.minor.revision" from the application object.
    lblVersion = new QLabel(QStringLiteral("Version ") + QCoreApplication::applicationVersion(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setGeometry(twipRect(1050, 780, 3885, 225));

    lblDescription = new QLabel(
        QStringLiteral("A Perl, CGI and HTML script editor by Norvane Incorporated.\n%1").arg(documents::homePage()),
        this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setGeometry(twipRect(1050, 1125, 3885, 1170));
    lblDescription->setWordWrap(true);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *line = new EtchedLine(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setGeometry(twipRect(84, 2430, 5570, 60));

    lblDisclaimer = new QLabel(QStringLiteral("Warning: this program is protected by copyright law. Copyright (c) "
                                              "Norvane Incorporated. Distributed under the terms of its licence; "
                                              "see Help, License."),
                               this);
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    lblDisclaimer->setGeometry(twipRect(255, 2625, 3870, 825));
    lblDisclaimer->setWordWrap(true);
    lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipRect(4245, 2625, 1260, 345));
    cmdOK->setDefault(true);

    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setGeometry(twipRect(4260, 3075, 1245, 345));

    picIcon->setAccessibleName(title);
    // Runs after every control has its geometry and font, since those set the room each caption is
    // measured against.
    elideCaptionsToFit(this);

    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(this); });
}

void AboutBox::done(int result)
{
    // Every way of closing ends here and schedules the deletion, which clears g_about.
    QDialog::done(result);
    deleteLater();
}

AboutBox *aboutWindow()
{
    return g_about.data();
}

void showAbout(MainWindow &form)
{
    if (g_about.isNull())
        g_about = new AboutBox(&form);
    g_about->show();
    g_about->raise();
    g_about->activateWindow();
}

bool GetKeyValue(std::uint32_t KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal)
{
    // Read rights only: the value is never written.
    platform::HKEY key = 0;
    // On any failure KeyVal is emptied and false is returned. Once the key is open, it is closed
    // on each path out.
    if (platform::RegOpenKeyEx(KeyRoot, KeyName.toUtf8().constData(), 0, platform::KEY_READ, &key) !=
        platform::ERROR_SUCCESS) {
        KeyVal.clear();
        return false;
    }
    std::array<unsigned char, 1024> buffer{};
    // size goes in as the buffer's capacity and comes back as the number of bytes written.
    platform::DWORD size = buffer.size();
    platform::DWORD type = platform::REG_NONE;
    if (platform::RegQueryValueEx(key, SubKeyRef.toUtf8().constData(), nullptr, &type, buffer.data(), &size) !=
        platform::ERROR_SUCCESS) {
        KeyVal.clear();
        platform::RegCloseKey(key);
        return false;
    }
    // The byte count is capped at the buffer's size before the bytes are copied.
    QByteArray value(reinterpret_cast<const char *>(buffer.data()), static_cast<qsizetype>(std::min<platform::DWORD>(size, buffer.size())));
    if (!value.isEmpty() && value.back() == '\0')
        value.chop(1);
    // Any type other than REG_SZ and REG_DWORD returns true with KeyVal left as the caller passed
    // it.
    if (type == platform::REG_SZ) {
        KeyVal = QString::fromUtf8(value);
    } else if (type == platform::REG_DWORD) {
        // Little-endian bytes, the highest first.
        quint64 number = 0;
        // Example: the bytes 2C 01 00 00, read from the last one down, give 0, 0, 1, then 1*256+44
        // = 300.
        for (qsizetype i = value.size() - 1; i >= 0; --i)
            number = number * 256 + static_cast<unsigned char>(value.at(i));
        KeyVal = QString::number(number);
    }
    platform::RegCloseKey(key);
    return true;
}

void StartSysInfo(QWidget *parent)
{
    QString path;
    // The place holding a full command is tried first. Once a value is found there, a failure to
    // start shows the message without trying the other places.
    if (GetKeyValue(platform::HKEY_LOCAL_MACHINE, QLatin1String(kSysInfoPath.key), QLatin1String(kSysInfoPath.value), path)) {
        if (!startRegistered(path))
            aboutHooks().showMessage(parent, aboutmessages::noSysInfo);
        return;
    }
    QString folder;
    if (GetKeyValue(platform::HKEY_LOCAL_MACHINE, QLatin1String(kSysInfoFolder.key), QLatin1String(kSysInfoFolder.value),
                    folder)) {
        // The folder place counts only when the program file exists in it; otherwise the search
        // goes on to the desktop's own program.
        const QString program = QDir(folder).filePath(QStringLiteral("MSINFO32.EXE"));
        if (QFileInfo(program).isFile()) {
            if (!startRegistered(program))
                aboutHooks().showMessage(parent, aboutmessages::noSysInfo);
            return;
        }
    }
    // Neither place names one: a system-information program of this desktop.
    if (const auto program = platform::FindSystemInfoProgram()) {
        // Unlike startRegistered, this leaves wait at its StartOptions default.
        platform::StartOptions options;
        options.showWindow = platform::SW_SHOWNORMAL;
        if (platform::StartProgram(*program, {}, options).started)
            return;
    }
    // Reached when no place yields a started program.
    aboutHooks().showMessage(parent, aboutmessages::noSysInfo);
}

void installAboutCommands(MainWindow &form)
{
    MainWindow *f = &form;
    // The handler keeps the form's address, so the form must outlive its command handlers.
    form.setHandler(QStringLiteral("about1"), [f] { showAbout(*f); });
}
