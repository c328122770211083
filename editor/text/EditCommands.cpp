#include "editor/text/EditCommands.h"

#include "editor/text/RichTextSurface.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Other programs on this desktop expect LF line ends on the clipboard; the
// surface turns them back into CR LF on paste.
void putOnClipboard(const QString &crlfText)
{
    QString text = crlfText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QGuiApplication::clipboard()->setText(text);
}

} // namespace

void EditCut(RichTextSurface &surface)
{
    putOnClipboard(surface.selText());
    surface.setSelText(QString());
}

void EditCopy(RichTextSurface &surface)
{
    putOnClipboard(surface.selText());
}

void EditPaste(RichTextSurface &surface)
{
    surface.setSelText(QGuiApplication::clipboard()->text());
}

void EditDelete(RichTextSurface &surface)
{
    const int start = surface.selStart();
    if (start == surface.text().size())
        return;
    if (surface.selLength() == 0) {
        surface.setSelLength(1);
        if (surface.selText() == QLatin1String("\r"))
            surface.setSelLength(2);
    }
    surface.setSelText(QString());
}
