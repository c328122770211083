#pragma once

#include <QByteArray>
#include <QString>

// The script as the user sees it in the editor, ready to hand to Perl.
struct ScriptSource
{
    // The text as its file holds it: the script's own line ends and code page.
    QByteArray bytes;
    // How messages name it: the file's name, or "Untitled.pl".
    QString name;
    // The script's file; empty while it is untitled.
    QString path;
    // Where it runs, so that `use lib` and `require` of its neighbours work;
    // empty: in the run's private folder.
    QString folder;
};
