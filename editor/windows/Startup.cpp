#include "editor/windows/Startup.h"

#include "editor/windows/MainWindow.h"
#include "editor/windows/SplashWindow.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScreen>
#include <memory>

MainWindow *startEditor()
{
    // The splash's second runs while the main window is being built.
    auto target = std::make_shared<QPointer<MainWindow>>();
    auto *splash = new SplashWindow([target] {
        MainWindow *form = *target;
        if (!form)
            return;
        // Without a window manager "maximized" is only a wish; fill the screen anyway.
        if (QScreen *screen = form->screen())
            form->setGeometry(screen->availableGeometry());
        form->showMaximized();
    });
    splash->show();
    QCoreApplication::processEvents();
    auto *form = new MainWindow;
    *target = form;
    return form;
}
