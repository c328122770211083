#pragma once

#include <QAbstractScrollArea>

// Runs `fill`, which puts a whole new text or page into the view, with the
// vertical scroll bar already shown. A bar that comes only after a long text
// is in narrows the view, and Qt then lays the whole text out again (for a
// plain-text view it also keeps a layout object for every line). With the bar
// there from the start the text is laid out once, at the width it keeps; the
// view's own policy comes back afterwards, so a text that fits loses the bar
// again at the cost of laying out that short text.
template <typename Fill>
void fillWithScrollBarShown(QAbstractScrollArea &view, Fill fill)
{
    const Qt::ScrollBarPolicy policy = view.verticalScrollBarPolicy();
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fill();
    view.setVerticalScrollBarPolicy(policy);
}
