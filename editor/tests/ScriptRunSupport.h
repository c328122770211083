#pragma once

// What the tests of the syntax check and the CGI run share: a script loaded
// into a main window from a real file, and answering a modal window.

#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/windows/MainWindow.h"

#include <QApplication>
#include <QDir>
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

} // namespace scriptrun
