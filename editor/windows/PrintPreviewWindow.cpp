#include "editor/windows/PrintPreviewWindow.h"

#include "editor/text/RichTextBox.h"
#include "editor/ui/PlainTextPrint.h"
#include "editor/ui/SingleWindow.h"
#include "editor/ui/Twips.h"
#include "editor/windows/MainWindow.h"
#include "editor/ui/DesignedLayout.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

PrintPreviewWindow::PrintPreviewWindow(MainWindow &form) : QDialog(&form)
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("Print Preview"));
    // The maximize function stays in the hints: a window manager refuses to
    // maximize a window that does not offer it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(dialogFont());

    Command1 = new QPushButton(QStringLiteral("Print"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twips(240), twips(120), twips(1695), twips(375));
    Command2 = new QPushButton(QStringLiteral("Close"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(twips(2040), twips(120), twips(1695), twips(375));
    // Neither button is a default: Enter in the preview types a line break.
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);

    RichTextBox1 = new RichTextBox(this);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->useDesignFont();
    RichTextBox1->setAccessibleName(QStringLiteral("Print Preview"));
    RichTextBox1->setGeometry(twips(240), twips(600), twips(14895), twips(9855));
    resize(twips(15375), twips(10695));

    // Plain text only: the script's tag colours are not copied.
    RichTextBox1->setText(form.RichTextBox1->text());

    connect(Command1, &QPushButton::clicked, this, [this] { PrintPlainText(*RichTextBox1, this); });
    connect(Command2, &QPushButton::clicked, this, &QDialog::close);
}

// Escape would close the window and lose its text; only the buttons and the
// close box may do that.
void PrintPreviewWindow::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

PrintPreviewWindow *PrintPreviewWindow::open(MainWindow &form)
{
    PrintPreviewWindow *w = openSingleWindow<PrintPreviewWindow>(form);
    if (w) {
        w->raise();
        w->activateWindow();
        return w;
    }
    return showSingleWindow<PrintPreviewWindow>(form, [&form] {
        auto *preview = new PrintPreviewWindow(form);
        // Maximized from its first showing on; without a window manager
        // "maximized" is only a wish, so it also fills the screen.
        if (QScreen *screen = form.screen())
            preview->setGeometry(screen->availableGeometry());
        preview->setWindowState(Qt::WindowMaximized);
        return preview;
    });
}

void installPrintCommands(MainWindow &form)
{
    const MainWindow::Handler print = [&form] { PrintPlainText(*form.RichTextBox1, &form); };
    form.setHandler(QStringLiteral("print1"), print);
    form.setHandler(QStringLiteral("Command10"), print);
    const MainWindow::Handler preview = [&form] { PrintPreviewWindow::open(form); };
    form.setHandler(QStringLiteral("print2"), preview);
    form.setHandler(QStringLiteral("Command45"), preview);
}
