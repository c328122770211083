/*
 * Implements TagwellWindow, a fixed-size dialog for HTML pages with a visible page, a hidden
 * scratch surface and three framed button groups above a row of open, save and close buttons. Each
 * button from kButtons inserts its pieces into the page according to its rule. Open reads at most
 * maxScriptBytes from a file and colours the text in the hidden surface. It then copies the
 * content onto the page and emits pageOpened. Save writes the page's document and emits pageSaved
 * only when the write succeeds. TagwellWindow::open keeps one window per owner and centres it only
 * when it is newly built.
 */
#include "editor/authoring/TagwellWindow.h"

#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/text/TagScan.h"
#include "editor/ui/PersistentFileDialog.h"
#include "editor/ui/PlainTextPrint.h"
#include "editor/ui/DesignedLayout.h"
#include "editor/ui/SingleWindow.h"
#include "editor/ui/Twips.h"

#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace {

using F = TagwellFrame;
// Short aliases for the rule column of the table.
constexpr InsertRule S = InsertRule::S;
constexpr InsertRule E = InsertRule::E;

// Each row gives control, caption, frame, slot, up to three pieces inserted in order with nullptr
// skipped, a length, and the insert rule.
constexpr TagwellButton kButtons[] = {
    {"Command10", "Insert Form Field", F::FormFunctions, 0,
     {"<form method=\"\" action=\"\" name=\"\">\r\n", "</form>", nullptr}, 43, S},
    {"Command4", "Insert Radio Button", F::FormFunctions, 1, {"<input type=\"radio\" name=\"\" value=\"\">"}, 37, S},
    {"Command5", "Insert Textbox", F::FormFunctions, 2, {"<input type=\"text\" name=\"\">"}, 27, S},
    {"Command6", "Insert Checkbox", F::FormFunctions, 3, {"<input type=\"checkbox\" name=\"\" value=\"\">"}, 40, S},
    {"Command7", "Insert List", F::FormFunctions, 4,
     {"<select name=\"select\" size=\"\">\r\n", "<option>,</option>\r\n", "</select>"}, 61, S},
    {"Command8", "Insert Hidden Field", F::FormFunctions, 5, {"<input type=\"hidden\" name=\"\" value=\"\">"}, 38, S},
    {"Command9", "Insert Submit Button", F::FormFunctions, 6,
     {"<input type=\"submit\" name=\"submit\" value=\"submit\">"}, 50, S},
    {"Command24", "Insert Reset Button", F::FormFunctions, 7,
     {"<input type=\"reset\" name=\"Reset\" value=\"Reset\">"}, 47, S},
    {"Command15", "<h1>", F::HtmlFunctions, 0, {"<h1>"}, 4, S},
    {"Command16", "<h2>", F::HtmlFunctions, 1, {"<h2>"}, 4, S},
    {"Command17", "<h3>", F::HtmlFunctions, 2, {"<h3>"}, 4, S},
    {"Command18", "<h4>", F::HtmlFunctions, 3, {"<h4>"}, 4, S},
    // Appends at the very end of the page, as plain text: colours are lost.
    {"Command14", "<href=\"\">", F::HtmlFunctions, 4, {"<href=\">"}, 8, E},
    {"Command19", "<p>", F::HtmlFunctions, 5, {"<p>"}, 3, S},
    {"Command20", "<b>", F::HtmlFunctions, 6, {"<b>"}, 3, S},
    {"Command21", "<td>", F::HtmlFunctions, 7, {"<td>"}, 4, S},
    {"Command22", "<html>", F::HtmlFunctions, 8, {"<html>"}, 6, S},
    {"Command23", "<head>", F::HtmlFunctions, 9, {"<head>"}, 6, S},
};

} // namespace

// The button lambdas keep references into this static array, which lasts the whole run.
std::span<const TagwellButton> tagwellButtons()
{
    return kButtons;
}

// Three description and pattern pairs separated by '|'.
QString tagwellFilter()
{
    return QStringLiteral("HTML Files (*.html)|*.html|HTM Files ") +
           QStringLiteral("(*.htm)|*.htm|DHTML Files(*.dhtml)|*.dhtml");
}

// A dialog owned by owner with only a title bar and a close box; closing deletes it with its page.
TagwellWindow::TagwellWindow(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("html"));
    setWindowTitle(QStringLiteral("Tagwell"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(twips(13695), twips(8790));
    setFont(dialogFont());

    RchVisible = new RichTextBox(this);
    RchVisible->setObjectName(QStringLiteral("RchVisible"));
    RchVisible->useDesignFont();
    // Gives the page a name for screen readers, since no label stands beside it.
    RchVisible->setAccessibleName(QStringLiteral("HTML page"));
    RchVisible->setGeometry(twips(120), twips(360), twips(11415), twips(7935));
    // Stays hidden; openFile colours a loaded file here before the page receives it.
    rchHidden = new RichTextBox(this);
    rchHidden->setObjectName(QStringLiteral("rchHidden"));
    rchHidden->useDesignFont();
    rchHidden->hide();

    // One dialog for opening, with a title, and one for saving, with none.
    CommonDialog1 = new PersistentFileDialog(this);
    CommonDialog1->setObjectName(QStringLiteral("CommonDialog1"));
    CommonDialog1->DialogTitle = QStringLiteral("Open HTML File...");
    CommonDialog2 = new PersistentFileDialog(this);
    CommonDialog2->setObjectName(QStringLiteral("CommonDialog2"));
    CommonDialog2->DialogTitle = QString();

    // The frames share a column right of the page, stacked with 120 twips between them.
    const int frameLeft = 11655;
    const int frameWidth = 1935;
    Frame1 = new QGroupBox(QStringLiteral("Form Functions"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // The frames get their geometry before any button is added, because placeInFrame positions a
    // control relative to its frame's size.
    Frame1->setGeometry(twips(frameLeft), twips(120), twips(frameWidth), twips(3480));
    Frame3 = new QGroupBox(QStringLiteral("HTML Functions"), this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Frame3->setGeometry(twips(frameLeft), twips(3720), twips(frameWidth), twips(2040));
    Frame2 = new QGroupBox(QStringLiteral("Tagwell Options"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(twips(frameLeft), twips(5880), twips(frameWidth), twips(1560));

    // Form Functions: one column, 400 twips per slot. HTML Functions: two columns of five, so slot
    // 7 is column 1, row 2 at 990, 930 inside the frame.
    for (const TagwellButton &b : kButtons) {
        QPushButton *p = nullptr;
        if (b.frame == F::FormFunctions) {
            p = addButton(Frame1, b.control, QString::fromUtf8(b.caption), 120, 240 + 400 * b.slot, 1695, 375);
        } else {
            const int column = b.slot / 5;
            const int row = b.slot % 5;
            p = addButton(Frame3, b.control, QString::fromUtf8(b.caption), 120 + 870 * column, 240 + 345 * row, 825, 315);
        }
        // b refers into the static kButtons, so the captured reference outlives the window.
        connect(p, &QPushButton::clicked, this, [this, &b] { insert(b); });
    }

    QPushButton *highlight = addButton(Frame2, "Command13", QStringLiteral("Syntax Highlighting"), 120, 240, 1695, 375);
    QPushButton *print = addButton(Frame2, "Command12", QStringLiteral("Print HTML Code"), 120, 660, 1695, 375);
    QPushButton *close2 = addButton(Frame2, "Command11", QStringLiteral("Close Tagwell"), 120, 1080, 1695, 375);
    QPushButton *openButton = addButton(this, "Command1", QStringLiteral("Open  HTML File..."), 120, 8355, 2055, 375);
    QPushButton *saveButton = addButton(this, "Command2", QStringLiteral("Save HTML File..."), 2295, 8355, 2055, 375);
    QPushButton *close1 = addButton(this, "Command3", QStringLiteral("Close Tagwell"), 4470, 8355, 2055, 375);

    elideCaptionsToFit(this);

    // The page is refreshed before HighlightTags colours its tags.
    connect(highlight, &QPushButton::clicked, this, [this] {
        RchVisible->refresh();
        HighlightTags(*RchVisible);
    });
    connect(print, &QPushButton::clicked, this, [this] { PrintPlainText(*RchVisible, this); });
    connect(openButton, &QPushButton::clicked, this, &TagwellWindow::openFile);
    connect(saveButton, &QPushButton::clicked, this, &TagwellWindow::saveFile);
    // Both close buttons lead to QDialog::close and so to deletion.
    connect(close1, &QPushButton::clicked, this, &QDialog::close);
    connect(close2, &QPushButton::clicked, this, &QDialog::close);
}

// Coordinates are twips relative to parent; autoDefault is off for every button.
QPushButton *TagwellWindow::addButton(QWidget *parent, const char *control, const QString &caption, int left, int top,
                             int width, int height)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(control));
    // Enter belongs to the page: no button of this window is a default.
    b->setAutoDefault(false);
    // For a frame the position goes through placeInFrame; for the window itself, qobject_cast
    // gives nullptr and the plain twips geometry is used.
    if (auto *frame = qobject_cast<QGroupBox *>(parent))
        placeInFrame(b, frame, left, top, width, height);
    else
        b->setGeometry(twips(left), twips(top), twips(width), twips(height));
    return b;
}

// Searches all descendants, frames included, by object name.
QPushButton *TagwellWindow::button(const QString &control) const
{
    return findChild<QPushButton *>(control);
}

// Pieces go in table order, each with the button's rule; nullptr pieces are skipped.
void TagwellWindow::insert(const TagwellButton &b)
{
    for (const char *piece : b.pieces)
        if (piece)
            insertSnippet(*RchVisible, QString::fromUtf8(piece), b.rule);
}

// Starts on filter entry 2; an empty path means the user cancelled.
void TagwellWindow::openFile()
{
    CommonDialog1->Filter = tagwellFilter();
    CommonDialog1->FilterIndex = 2;
    const QString path = CommonDialog1->show(PersistentFileDialog::Mode::Open);
    if (path.isEmpty())
        return;

    // An unreadable file must not wipe the page: the user's work stays.
    const FileRead read = readFileBytes(path, maxScriptBytes);
    // TooLarge gets its own message; any other failure shows the reason from readFileBytes, and
    // the page is left untouched.
    if (read.status != FileRead::Status::Read) {
        const QString reason = read.status == FileRead::Status::TooLarge
                                   ? QStringLiteral("It is too large to open.")
                                   : read.reason;
        CommonDialog1->report(QStringLiteral("The file \"%1\" could not be opened.\n\n%2")
                                  .arg(QDir::toNativeSeparators(path), reason));
        return;
    }

    // Coloured in the hidden surface, then carried across with its colours
    // and line breaks.
    rchHidden->setFileText(decodeScriptText(read.bytes));
    // Colouring happens in the hidden surface, not on the page.
    HighlightTags(*rchHidden);
    // The page takes over the hidden surface's coloured text and line breaks.
    RchVisible->copyContentOf(*rchHidden);
    // Emitted only after the page holds the new file.
    emit pageOpened(path);
}

// Nothing is written when the save dialog returns no path.
void TagwellWindow::saveFile()
{
    CommonDialog2->Filter = tagwellFilter();
    const QString path = CommonDialog2->show(PersistentFileDialog::Mode::Save);
    if (path.isEmpty())
        return;
    QString error;
    // pageSaved carries the plain text as written; a failed write only reports and emits nothing.
    if (writeScriptFile(path, *RchVisible->document(), &error))
        emit pageSaved(path, RchVisible->text());
    else
        CommonDialog2->report(QStringLiteral("The page could not be saved to \"%1\".\n\n%2")
                                  .arg(QDir::toNativeSeparators(path), error));
}

// Escape would close the window and lose its text; only the buttons and the
// close box may do that.
void TagwellWindow::keyPressEvent(QKeyEvent *e)
{
    // Accepting Escape before the base handler keeps QDialog from calling reject.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Whether a window already exists is checked before showing, so a reused window keeps its place
// and only a new one is centred on the owner's screen.
TagwellWindow *TagwellWindow::open(QWidget &owner)
{
    const bool isNew = openSingleWindow<TagwellWindow>(owner) == nullptr;
    TagwellWindow *w = showSingleWindow<TagwellWindow>(owner, [&owner] { return new TagwellWindow(&owner); });
    if (isNew) {
        // rect().center() is half the window's size, so the window's centre meets the screen's
        // centre.
        if (QScreen *screen = owner.screen())
            w->move(screen->availableGeometry().center() - w->rect().center());
    }
    return w;
}
