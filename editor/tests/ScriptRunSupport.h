#pragma once

// What the tests of the syntax check and the CGI run share: a script loaded
// into a main window from a real file, and answering a modal window.

#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/windows/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>
#include <QTest>
#include <QTimer>

#include <functional>

#include "TestFiles.h"

namespace scriptrun {

// Writes the script into folder and opens it in the main window as Open does.
inline QString openScript(MainWindow &form, const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(name);
    testfiles::writeFile(path, bytes);
    LoadScriptFile(*form.RichTextBox1, path);
    form.CurrentFileName = path;
    form.setWindowTitle(titles::open35 + path.toUpper());
    return path;
}

// Runs answer on the next modal window to appear (a message box, a dialog).
template <class W>
void onNextModal(std::function<void(W *)> answer)
{
    QTimer::singleShot(0, [answer] {
        (void)QTest::qWaitFor([] { return qobject_cast<W *>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        if (auto *w = qobject_cast<W *>(QApplication::activeModalWidget()))
            answer(w);
    });
}

// A name no other process has, for a script's child to take as its $0.
inline QByteArray uniqueMark()
{
    return "scrivel3-test-" + QUuid::createUuid().toByteArray(QUuid::Id128);
}

// How many running processes (not those only waiting to be reaped) have the
// mark in their command line; it finds them inside a sandbox's own process
// numbering too.
inline int processesNamed(const QByteArray &mark)
{
    int found = 0;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString pid = it.next();
        bool number = false;
        QFileInfo(pid).fileName().toInt(&number);
        if (!number)
            continue;
        QFile cmdline(pid + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(mark))
            continue;
        QFile stat(pid + QStringLiteral("/stat"));
        const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && line.size() > close + 2 && line[close + 2] != 'Z')
            ++found;
    }
    return found;
}

} // namespace scriptrun
