#include "AppIdentity.h"
#include "Form1.h"
#include "Startup.h"

#include <QApplication>
#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setEditorIdentity(app);

    // The main window lives until Exit; Exit ends the process whatever else is open.
    std::unique_ptr<Form1> form(startEditor());
    return app.exec();
}
