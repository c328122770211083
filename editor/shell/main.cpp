#include "AppIdentity.h"
#include "Form1.h"
#include "frmSplash.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setEditorIdentity(app);

    // The main window lives until Exit; Exit ends the process whatever else is open.
    Form1 form;
    auto *splash = new frmSplash([&form] { form.showMaximized(); });
    splash->show();
    return app.exec();
}
