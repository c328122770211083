/*
 * Defines the Tagwell window, class html: a fixed-size dialog with a visible page, a hidden
 * scratch surface and three framed button groups above a row of open, save and close buttons. Each
 * button from kButtons inserts its pieces into the visible page according to its rule. Open reads
 * a file, colours its tags in the hidden surface and carries the text across with its colours
 * through the selection's RTF; it also stores the file's line breaks on the page. Save writes the
 * page's plain text back with those line breaks. html::open keeps one window per form and centres
 * it only when it is newly built, and installTagwellCommands binds htmlp1 to it.
 */
#include "Tagwell.h"

#include "TagScan.h"
#include "editor/shell/Form1.h"
#include "editor/shell/PlainTextPrint.h"
#include "editor/shell/RichTextBox.h"
#include "editor/shell/ScriptFiles.h"
#include "editor/shell/SingleWindow.h"
#include "editor/shell/sopen.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace {

using F = TagwellFrame;
// Short aliases keep each table row on one or two lines.
constexpr InsertRule S = InsertRule::S;
constexpr InsertRule E = InsertRule::E;

// Each row gives control name, caption, frame, slot within the frame, up to three pieces inserted
// in order with nullptr pieces skipped, a length, and the insert rule.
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

// A span over the static table; the button lambdas keep references into the same array.
std::span<const TagwellButton> tagwellButtons()
{
    return kButtons;
}

// Pairs of description and pattern separated by '|': HTML, HTM and DHTML files.
QString tagwellFilter()
{
    return QStringLiteral("HTML Files (*.html)|*.html|HTM Files ") +
           QStringLiteral("(*.htm)|*.htm|DHTML Files(*.dhtml)|*.dhtml");
}

// T names Form1 only to reach its twips conversion.
html::html(QWidget *owner) : QDialog(owner)
{
    using T = Form1;
    setObjectName(QStringLiteral("html"));
    setWindowTitle(QStringLiteral("Tagwell"));
    // Title bar and close box only, with no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing deletes the window together with its page text.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(T::twips(13695), T::twips(8790));

    // The page the user edits, at 120, 360 twips and 11415 wide.
    RchVisible = new RichTextBox(this);
    RchVisible->setObjectName(QStringLiteral("RchVisible"));
    RchVisible->useDesignFont();
    RchVisible->setGeometry(T::twips(120), T::twips(360), T::twips(11415), T::twips(7935));
    // Never shown; openFile colours a loaded file here before copying it onto the page.
    rchHidden = new RichTextBox(this);
    rchHidden->setObjectName(QStringLiteral("rchHidden"));
    rchHidden->useDesignFont();
    rchHidden->hide();

    // The member shares its type's name, so :: is needed to name the type; one dialog opens with a
    // title, the other saves with none.
    CommonDialog1 = new ::CommonDialog1(this);
    CommonDialog1->setObjectName(QStringLiteral("CommonDialog1"));
    CommonDialog1->DialogTitle = QStringLiteral("Open HTML File...");
    CommonDialog2 = new ::CommonDialog1(this);
    CommonDialog2->setObjectName(QStringLiteral("CommonDialog2"));
    CommonDialog2->DialogTitle = QString();

    // The frames stand in a column right of the page, which ends at 120 + 11415 = 11535; Frame1,
    // Frame3 and Frame2 follow one another 120 twips apart.
    const int frameLeft = 11655;
    const int frameWidth = 1935;
    Frame1 = new QGroupBox(QStringLiteral("Form Functions"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(T::twips(frameLeft), T::twips(120), T::twips(frameWidth), T::twips(3480));
    Frame3 = new QGroupBox(QStringLiteral("HTML Functions"), this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Frame3->setGeometry(T::twips(frameLeft), T::twips(3720), T::twips(frameWidth), T::twips(2040));
    Frame2 = new QGroupBox(QStringLiteral("Tagwell Options"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(T::twips(frameLeft), T::twips(5880), T::twips(frameWidth), T::twips(1560));

    // Form Functions is one column with a 400 step, so slot 7 sits at top 3040. HTML Functions is
    // two columns of five, so slot 7 is column 1, row 2 at 990, 930 and slot 9 ends at 1935,
    // inside the frame's 2040.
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

    // The page is refreshed before its tags are coloured.
    connect(highlight, &QPushButton::clicked, this, [this] {
        RchVisible->refresh();
        HighlightTags(*RchVisible);
    });
    connect(print, &QPushButton::clicked, this, [this] { PrintPlainText(*RchVisible, this); });
    connect(openButton, &QPushButton::clicked, this, &html::openFile);
    connect(saveButton, &QPushButton::clicked, this, &html::saveFile);
    // Both close buttons end in QDialog::close, which deletes the window because of
    // WA_DeleteOnClose.
    connect(close1, &QPushButton::clicked, this, &QDialog::close);
    connect(close2, &QPushButton::clicked, this, &QDialog::close);
}

// Coordinates are twips relative to parent, a frame or the window itself.
QPushButton *html::addButton(QWidget *parent, const char *control, const QString &caption, int left, int top,
                             int width, int height)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(control));
    // Enter belongs to the page: no button of this window is a default.
    b->setAutoDefault(false);
    b->setGeometry(Form1::twips(left), Form1::twips(top), Form1::twips(width), Form1::twips(height));
    return b;
}

// Looks through all descendants, so buttons inside the frames are found by their control name too.
QPushButton *html::button(const QString &control) const
{
    return findChild<QPushButton *>(control);
}

// Pieces go in table order, each through the button's rule; the Insert List button, for example,
// inserts three.
void html::insert(const TagwellButton &b)
{
    for (const char *piece : b.pieces)
        if (piece)
            insertSnippet(*RchVisible, QString::fromUtf8(piece), b.rule);
}

// The open dialog starts on filter entry 2 each time; an empty path means the user cancelled and
// the page is left alone.
void html::openFile()
{
    CommonDialog1->Filter = tagwellFilter();
    CommonDialog1->FilterIndex = 2;
    const QString path = CommonDialog1->show(::CommonDialog1::Mode::Open);
    if (path.isEmpty())
        return;

    // An unreadable file must not wipe the page: the user's work stays.
    QFile file(path);
    // Bytes are read only from an opened file; the check below catches both a failed open and a
    // read error.
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        // The report gives the native path and Qt's error text; returning here leaves the page
        // unchanged.
        CommonDialog1->report(QStringLiteral("The file \"%1\" could not be opened.\n\n%2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    file.close();

    // Coloured in the hidden surface, then carried across with its colours.
    rchHidden->setText(decodeScriptText(bytes));
    // Tags are coloured in the hidden surface, away from the visible page.
    HighlightTags(*rchHidden);
    // Selecting all of the hidden text lets selRtf carry its colours.
    rchHidden->setSelStart(0);
    rchHidden->setSelLength(int(rchHidden->text().size()));
    // Selecting all of the page makes setSelRtf replace its whole content.
    RchVisible->setSelStart(0);
    RchVisible->setSelLength(int(RchVisible->text().size()));
    RchVisible->setSelRtf(rchHidden->selRtf());
    // Line breaks are taken from the raw bytes and stored on the page, and saveFile hands them
    // back to writeScriptFile.
    setScriptLineBreaks(*RchVisible, lineBreaksOf(bytes));
}

// Saves the page's plain text, so colours are not written; on failure the page stays as it is and
// the error is reported.
void html::saveFile()
{
    CommonDialog2->Filter = tagwellFilter();
    const QString path = CommonDialog2->show(::CommonDialog1::Mode::Save);
    if (path.isEmpty())
        return;
    QString error;
    if (!writeScriptFile(path, RchVisible->text(), &error, scriptLineBreaks(*RchVisible)))
        CommonDialog2->report(QStringLiteral("The page could not be saved to \"%1\".\n\n%2")
                                  .arg(QDir::toNativeSeparators(path), error));
}

// Escape would close the window and lose its text; only the buttons and the
// close box may do that.
void html::keyPressEvent(QKeyEvent *e)
{
    // Accepting Escape and returning before the base handler keeps QDialog from running reject and
    // closing the window.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    // Every other key goes to QDialog as usual.
    QDialog::keyPressEvent(e);
}

// Whether an instance exists is checked before showing it, so only a newly built window is centred
// and a reused one stays where it was.
html *html::open(Form1 &form)
{
    const bool isNew = openSingleWindow<html>(form) == nullptr;
    html *w = showSingleWindow<html>(form, [&form] { return new html(&form); });
    if (isNew) {
        // rect().center() is half the window's size, so the window's centre lands on the screen's
        // centre; with no screen Qt's own position stays.
        if (QScreen *screen = form.screen())
            w->move(screen->availableGeometry().center() - w->rect().center());
    }
    return w;
}

void installTagwellCommands(Form1 &form)
{
    // Menu item htmlp1 opens or brings forward the form's one Tagwell window.
    form.setHandler(QStringLiteral("htmlp1"), [&form] { html::open(form); });
}
