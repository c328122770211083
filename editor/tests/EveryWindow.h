#pragma once
// Opens every window of the editor, as the user reaches them, for the tests
// that walk all of them.

#include "editor/windows/AppIdentity.h"
#include "editor/windows/CgiOutputWindow.h"
#include "editor/windows/HelpWindow.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/SplashWindow.h"
#include "editor/windows/SyntaxCheckWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QList>
#include <QTemporaryDir>

namespace everywindow {

// The menu items that open a window of their own.
inline const char *const kOpeners[] = {"htmlp1", "ml1", "qp1", "find1", "print2", "about1",
                                       "ph1", "prop1", "comments1", "print4", "mime1"};

struct EveryWindow
{
    MainWindow form;
    QPointer<SplashWindow> splash;
    QString previousDir = QDir::currentPath();
    QTemporaryDir cwd;

    EveryWindow()
    {
        setEditorIdentity(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        // No help document here: the help window opens empty and says nothing.
        QDir::setCurrent(cwd.path());
        helpHooks().showMessage = [](QWidget *, const QString &) {};
        form.show();
        for (const char *item : kOpeners)
            form.run(QString::fromLatin1(item));
        (new HelpWindow(&form))->show();
        // The result windows of Check Syntax and Run as CGI, as they open
        // before the first result comes in.
        SyntaxCheckWindow::open(form);
        CgiOutputWindow::open(form);
        splash = new SplashWindow([] {});
        splash->show();
        QCoreApplication::processEvents();
    }
    ~EveryWindow()
    {
        delete splash;
        QDir::setCurrent(previousDir);
    }

    // Every shown top-level window of the program.
    static QList<QWidget *> windows()
    {
        QList<QWidget *> shown;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->inherits("QMenu") && !w->inherits("QTipLabel"))
                shown.append(w);
        return shown;
    }
};

} // namespace everywindow
