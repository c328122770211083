/*
 * Sets the application name, version, organization and window icon, which other windows read from
 * the application object.
 */
#include "editor/windows/AppIdentity.h"

#include <QApplication>
#include <QIcon>

void setEditorIdentity(QApplication &app)
{
    app.setApplicationName(QStringLiteral("Scrivel 3.5"));
    app.setApplicationVersion(QStringLiteral("3.5.0"));
    app.setOrganizationName(QStringLiteral("Norvane"));
    app.setWindowIcon(QIcon(QStringLiteral(":/scrivel3/icons/scrivel3.xpm")));
}
