/*
 * Prints a text surface's plain text on a high-resolution printer, laying each line out with
 * QTextLayout. PrintPlainText takes its printer and its message box from a replaceable static pair
 * of hooks, then hands the text to PrintPlainTextTo. That function splits the text on any
 * line-break convention and wraps each line to the paint rectangle. It starts a new page whenever
 * the next row would pass the bottom.
 */
#include "editor/ui/PlainTextPrint.h"

#include "editor/text/RichTextSurface.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextOption>

namespace {

std::unique_ptr<QPrinter> defaultPrinter()
{
    // Without a system default the first listed printer is used. With no printer at all the
    // function returns null, which PrintPlainText reports as no printer.
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        // CUPS may have printers but no default: take the first one.
        const QList<QPrinterInfo> all = QPrinterInfo::availablePrinters();
        if (all.isEmpty())
            return nullptr;
        info = all.first();
    }
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

void messageBox(QWidget *parent, const QString &message)
{
    QMessageBox::information(parent, QCoreApplication::applicationName(), message);
}

QFont printFont()
{
    QFont font(QStringLiteral("Liberation Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(10);
    return font;
}

} // namespace

PlainTextPrintHooks &plainTextPrintHooks()
{
    static PlainTextPrintHooks hooks{defaultPrinter, messageBox};
    return hooks;
}

bool PrintPlainTextTo(const QString &text, QPrinter &printer)
{
    // An empty document name is replaced by the application name, so the job always carries a
    // title.
    if (printer.docName().isEmpty())
        printer.setDocName(QCoreApplication::applicationName());
    QPainter painter;
    if (!painter.begin(&printer))
        return false;

    const QFont font = printFont();
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(font, &printer);
    const qreal pageWidth = printer.pageLayout().paintRectPixels(printer.resolution()).width();
    const qreal pageHeight = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    const qreal lineHeight = metrics.lineSpacing();

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab stops fall every eight space widths of the fixed-pitch font.
    option.setTabStopDistance(metrics.horizontalAdvance(QLatin1Char(' ')) * 8);

    // Any line-break convention counts, so a text with a stray LF still prints
    // as lines rather than as one run with a control character in it.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    qreal y = 0;
    for (const QString &line : lines) {
        QTextLayout layout(line, font, &printer);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QTextLine> rows;
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            // Each row is as wide as the paint rectangle. The rows come back with positions inside
            // this one layout, not on the page.
            row.setLineWidth(pageWidth);
            rows.append(row);
        }
        layout.endLayout();
        // An empty line still takes a line of the page.
        const int count = std::max<qsizetype>(rows.size(), 1);
        for (int i = 0; i < count; ++i) {
            // A new page starts only when the current page already holds a row, so a row taller
            // than a whole page still prints rather than following an empty page.
            if (y + lineHeight > pageHeight && y > 0) {
                printer.newPage();
                y = 0;
            }
            if (i < rows.size())
                rows[i].draw(&painter, QPointF(0, y - rows[i].y()));
            y += lineHeight;
        }
    }
    // The result of ending the painter is returned, so a failure at the end of the job also reads
    // as false.
    return painter.end();
}

bool PrintPlainText(RichTextSurface &surface, QWidget *parent)
{
    PlainTextPrintHooks &hooks = plainTextPrintHooks();
    // A makePrinter hook left empty counts as no printer.
    std::unique_ptr<QPrinter> printer = hooks.makePrinter ? hooks.makePrinter() : nullptr;
    if (!printer) {
        hooks.showMessage(parent, printmessages::noPrinter);
        return false;
    }
    if (!PrintPlainTextTo(surface.text(), *printer)) {
        hooks.showMessage(parent, printmessages::printerFailed);
        return false;
    }
    return true;
}
