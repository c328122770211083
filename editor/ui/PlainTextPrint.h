#pragma once

#include <QString>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;
class RichTextSurface;

// Prints the whole plain text of a surface (each CR LF line a printed line,
// no colours) on the default printer as one print job of its own. Long lines
// wrap and pages break, in a fixed-pitch font. With no printer installed or a
// printer that cannot start, a message box says so and nothing is printed.
// Returns true when the job was handed to the printer.
bool PrintPlainText(RichTextSurface &surface, QWidget *parent);

// Lays out and prints a plain text on a printer the caller has set up (a PDF
// printer in tests); ends the job. False when the printer cannot start.
bool PrintPlainTextTo(const QString &text, QPrinter &printer);

// What PrintPlainText talks to. Tests replace these with a PDF printer and a
// recorder for the message; the defaults are the system's default printer
// and a QMessageBox.
struct PlainTextPrintHooks
{
    // The printer for one job; null when no printer is installed.
    std::function<std::unique_ptr<QPrinter>()> makePrinter;
    std::function<void(QWidget *parent, const QString &message)> showMessage;
};
PlainTextPrintHooks &plainTextPrintHooks();

// The message texts, so tests compare against the same words.
namespace printmessages {
inline const QString noPrinter =
    QStringLiteral("No printer is installed, so nothing was printed. Install a printer and try again.");
inline const QString printerFailed =
    QStringLiteral("The printer could not be started, so nothing was printed.");
} // namespace printmessages
