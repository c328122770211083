#pragma once

#include <QString>
#include <QStringList>

// The documents that ship beside the program (help, tutorial, manual,
// licence) and the maker's web addresses.
namespace documents {

inline const QString help = QStringLiteral("scrivel3.rtf");
inline const QString tutorial = QStringLiteral("tutorial.rtf");
inline const QString manual = QStringLiteral("scrivel3.doc");
inline const QString license = QStringLiteral("license.txt");

// Where a bare document name is looked for, in order: the current directory,
// the installed data folder, then the source tree's docs folder (so a build
// run from the tree finds them).
QStringList searchFolders();

// Replaces the folders after the current directory; an empty list restores
// the built-in ones. Tests use it so that no installed copy is found.
void setInstalledFolders(const QStringList &folders);

// Full path of the first existing file with that bare name, or empty.
QString find(const QString &bareName);

// The maker's web site (a build setting) and its pages.
QString makerSite();
QString homePage();
QString wizardsPage();

} // namespace documents
