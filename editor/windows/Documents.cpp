#include "editor/windows/Documents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef SCRIVEL3_MAKER_SITE
// Under the reserved .example domain, so no real site is opened by mistake.
#define SCRIVEL3_MAKER_SITE "http://www.norvane.example"
#endif

namespace documents {
namespace {

QStringList builtInFolders()
{
    // Beside the program first, so an installation moved to another prefix
    // still finds its documents; then where the build meant to install them.
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/scrivel3"));
    folders << QStringLiteral(SCRIVEL3_DATADIR) << QStringLiteral(SCRIVEL3_SOURCE_DOCS);
    return folders;
}

QStringList &installedFolders()
{
    static QStringList folders = builtInFolders();
    return folders;
}

} // namespace

QStringList searchFolders()
{
    return QStringList{QDir::currentPath()} + installedFolders();
}

void setInstalledFolders(const QStringList &folders)
{
    installedFolders() = folders.isEmpty() ? builtInFolders() : folders;
}

QString find(const QString &bareName)
{
    // Only bare names are looked up; a path would escape the folders.
    if (bareName.isEmpty() || bareName.contains(QLatin1Char('/')))
        return {};
    for (const QString &folder : searchFolders()) {
        if (folder.isEmpty())
            continue;
        const QFileInfo candidate(QDir(folder), bareName);
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

QString makerSite()
{
    QString site = QStringLiteral(SCRIVEL3_MAKER_SITE);
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

QString homePage()
{
    return makerSite() + QLatin1Char('/');
}

QString wizardsPage()
{
    return makerSite() + QStringLiteral("/scrivel/wizards.html");
}

} // namespace documents
