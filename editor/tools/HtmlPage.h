#pragma once

#include <QString>
#include <QStringList>

// How much page a window may lay out: anything beyond is shown as text.
struct PageLimits
{
    qsizetype maxBytes = 512 * 1024; // the page's UTF-8 size
    int maxDepth = 32;               // elements within <body>
    int maxTableDepth = 8;           // tables within tables
    // A table is laid out whole, and every element costs the window's thread
    // its share of the layout: these keep a page's layout short.
    int maxCells = 1000;             // table cells in all
    int maxElements = 5000;          // elements in all
};

// A page read by a real HTML parser and written out again with only what an
// offline viewer should see: no scripts, styles, frames or objects, and no
// reference to anything but a local file.
struct SafePage
{
    bool withinLimits = false;
    QString whyText; // one line: why the page is shown as text
    QString html;    // the page written anew, when within the limits
    QStringList localImages; // the pictures it names, as written in the page
};

SafePage readSafePage(const QString &page, const PageLimits &limits = {});
