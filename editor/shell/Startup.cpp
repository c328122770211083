#include "Startup.h"

#include "Form1.h"
#include "frmSplash.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScreen>
#include <memory>

Form1 *startEditor()
{
    // The splash's second runs while the main window is being built.
    auto target = std::make_shared<QPointer<Form1>>();
    auto *splash = new frmSplash([target] {
        Form1 *form = *target;
        if (!form)
            return;
        // Without a window manager "maximized" is only a wish; fill the screen anyway.
        if (QScreen *screen = form->screen())
            form->setGeometry(screen->availableGeometry());
        form->showMaximized();
    });
    splash->show();
    QCoreApplication::processEvents();
    auto *form = new Form1;
    *target = form;
    return form;
}
