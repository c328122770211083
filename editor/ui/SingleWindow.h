#pragma once

#include <QDialog>
#include <QWidget>

// The tool windows are single instances owned by the main window: showing an
// open (or hidden) one brings it forward, a closed one is made anew. A closed
// window may still wait for its deletion, so it is marked and skipped.
template <class W, class Make>
W *showSingleWindow(QWidget &owner, Make make)
{
    W *w = nullptr;
    for (W *c : owner.findChildren<W *>(QString(), Qt::FindDirectChildrenOnly))
        if (!c->property("scrivelClosed").toBool())
            w = c;
    if (!w) {
        w = make();
        QObject::connect(w, &QDialog::finished, w, [w] { w->setProperty("scrivelClosed", true); });
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

// The open instance of a tool window, or null.
template <class W>
W *openSingleWindow(QWidget &owner)
{
    for (W *c : owner.findChildren<W *>(QString(), Qt::FindDirectChildrenOnly))
        if (!c->property("scrivelClosed").toBool())
            return c;
    return nullptr;
}
