/*
 * Builds a fixed 480 by 250 frameless splash window: a raised box frame holding a logo and five
 * labels at set coordinates, with the product name and version read from the application object.
 * It centres itself on the primary screen and starts a one-second timer. At the first tick it
 * stops the timer, calls the callback it was given and closes, and WA_DeleteOnClose then deletes
 * it.
 */
#include "editor/windows/SplashWindow.h"
#include "editor/ui/DesignedLayout.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVersionNumber>

// The callback is moved into m_showMain, and tick calls it only if it is not empty.
SplashWindow::SplashWindow(std::function<void()> showMain, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_showMain(std::move(showMain))
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(480, 250);
    announcePlainWindows();

    auto *frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Raised);
    frame->setLineWidth(2);
    // The frame covers the whole fixed area, so the labels, as its children, are placed in window
    // coordinates.
    frame->setGeometry(0, 0, width(), height());

    imgLogo = new QLabel(frame);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(QPixmap(QStringLiteral(":/scrivel3/icons/logo.xpm")));
    imgLogo->setGeometry(24, 40, 96, 96);

    // A label's height follows its point size as pointSize * 2 + 10, so the 22-point product name
    // at top 52 is 54 px high and ends at 106, above the platform label at 110.
    auto label = [frame](const char *name, const QString &text, int top, int pointSize, bool bold) {
        auto *l = new QLabel(text, frame);
        l->setObjectName(QString::fromLatin1(name));
        QFont f = l->font();
        f.setPointSize(pointSize);
        f.setBold(bold);
        l->setFont(f);
        l->setGeometry(140, top, 320, pointSize * 2 + 10);
        return l;
    };
    // Product name and version come from the application object.
    const QVersionNumber v = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    lblCompany = label("lblCompany", QStringLiteral("Norvane Incorporated"), 24, 10, false);
    lblProductName = label("lblProductName", QCoreApplication::applicationName(), 52, 22, true);
    lblPlatform = label("lblPlatform", QStringLiteral("Windows 98"), 110, 12, false);
    // Parts missing from the version string print as 0; "2.1" shows as "Version 2.1.0".
    lblVersion = label("lblVersion",
                       QStringLiteral("Version %1.%2.%3").arg(v.majorVersion()).arg(v.minorVersion()).arg(v.microVersion()),
                       140, 10, false);
    lblCopyright = label("lblCopyright", QStringLiteral("Copyright \u00A9 1998-1999 Norvane Incorporated"), 200, 8, false);

    // Moves the window's centre onto the centre of the screen's free area; without a primary
    // screen the default position stays.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &SplashWindow::tick);
    Timer1->start();
}

void SplashWindow::tick()
{
    // Stopping first makes tick run once, even if the callback runs the event loop long enough for
    // another timeout.
    Timer1->stop();
    if (m_showMain)
        m_showMain();
    close();
}
