/*
 * Builds the main editor window from tables of menu rows, tool-strip buttons and frame buttons,
 * placing each control at designed twip positions. Every menu item, submenu, tool button and frame
 * button is recorded under its control name. Each item and button calls run with that name, and
 * run looks up a handler added by setHandler, so a control without a handler does nothing. The
 * window's own commands (new, close, exit, clipboard, snippets) are installed here, and others
 * come from install functions. A title marker is kept on the native title, and a close is first
 * put to mayEnd unless the window is already ending.
 */
#include "editor/windows/MainWindow.h"

#include "editor/authoring/Snippets.h"
#include "editor/text/EditCommands.h"
#include "editor/text/RichTextBox.h"
#include "editor/ui/DesignedLayout.h"
#include "editor/ui/Twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QWindow>
#include <QCoreApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

namespace {

// An Item becomes an action that calls run, a Submenu becomes a menu that later rows can name as
// their parent, and a Separator becomes a line in its parent.
enum class Kind { Item, Submenu, Separator };

// buildMenus reads the rows in order, so a parent row must come before the rows that name it.
struct MenuRow
{
    const char *parent; // nullptr: a top-level menu of the bar
    // The control name is the key for run, m_actions and, for submenus, m_menus. It is nullptr
    // only on separators.
    const char *control;
    const char *caption;
    // This is portable key text such as "Ctrl+X", or nullptr for no shortcut.
    const char *shortcut;
    Kind kind;
};

// The menu bar. The snippet items of the Perl and HTML submenus come from the
// snippet table and are added to their submenus after these rows.
constexpr MenuRow kMenus[] = {
    {nullptr, "file1", "&File", nullptr, Kind::Submenu},
    {"file1", "new1", "&New", nullptr, Kind::Item},
    {"file1", "open1", "&Open...", nullptr, Kind::Item},
    {"file1", nullptr, "-", nullptr, Kind::Separator},
    {"file1", "openwiz1", "Open Wizard...", nullptr, Kind::Item},
    {"file1", nullptr, "-", nullptr, Kind::Separator},
    {"file1", "save1", "&Save", nullptr, Kind::Item},
    {"file1", "saveas1", "&Save As...", nullptr, Kind::Item},
    {"file1", nullptr, "-", nullptr, Kind::Separator},
    {"file1", "close1", "&Close", nullptr, Kind::Item},
    {"file1", nullptr, "-", nullptr, Kind::Separator},
    {"file1", "print1", "&Print", nullptr, Kind::Item},
    {"file1", "print2", "Printer P&review...", nullptr, Kind::Item},
    {"file1", nullptr, "-", nullptr, Kind::Separator},
    {"file1", "exit1", "&Exit", nullptr, Kind::Item},
    {nullptr, "edit1", "&Edit", nullptr, Kind::Submenu},
    {"edit1", "cut1", "Cu&t", "Ctrl+X", Kind::Item},
    {"edit1", "copy1", "C&opy", "Ctrl+C", Kind::Item},
    {"edit1", "paste1", "&Paste", "Ctrl+V", Kind::Item},
    {"edit1", "del1", "&Delete", "Del", Kind::Item},
    {"edit1", nullptr, "-", nullptr, Kind::Separator},
    {"edit1", "find1", "&Find...", "F5", Kind::Item},
    {nullptr, "view1", "&View", nullptr, Kind::Submenu},
    {"view1", "quick1", "&Jotwell", nullptr, Kind::Item},
    {nullptr, "perl1", "&Perl", nullptr, Kind::Submenu},
    {"perl1", "funtion1", "F&unctions (Basic)", nullptr, Kind::Submenu},
    {"perl1", "func_array", "Funtions (&Array)", nullptr, Kind::Submenu},
    {"perl1", "keyword1", "&Keywords", nullptr, Kind::Submenu},
    {nullptr, "compile1", "&HTML", nullptr, Kind::Submenu},
    {"compile1", "hf1", "&Functions", nullptr, Kind::Submenu},
    {"compile1", nullptr, "-", nullptr, Kind::Separator},
    {"compile1", "checkhtml1", "Check HTML", nullptr, Kind::Item},
    {nullptr, "tools1", "&Tools", nullptr, Kind::Submenu},
    {"tools1", "ml1", "&Module Library...", nullptr, Kind::Item},
    {"tools1", "qp1", "&Jotwell...", nullptr, Kind::Item},
    {"tools1", "htmlp1", "&Tagwell...", nullptr, Kind::Item},
    {"tools1", nullptr, "-", nullptr, Kind::Separator},
    {"tools1", "wizard1", "Wizards...", nullptr, Kind::Item},
    {nullptr, "script1", "&Script", nullptr, Kind::Submenu},
    {"script1", "ph1", "&Insert Perl Header", nullptr, Kind::Item},
    {"script1", "prop1", "Insert &HTML Header", nullptr, Kind::Item},
    {"script1", "comments1", "Insert &Comments", nullptr, Kind::Item},
    {"script1", "print4", "Insert &Print Function", nullptr, Kind::Item},
    {"script1", "mime1", "Insert &MIME Header", nullptr, Kind::Item},
    // Beside the designed items: the script checked and run by Perl.
    {"script1", nullptr, "-", nullptr, Kind::Separator},
    {"script1", "syntax1", "Check Syntax", "F7", Kind::Item},
    {"script1", "runcgi1", "Run as CGI...", "F9", Kind::Item},
    // Beside them: the Perl community's own aids, and the colouring.
    {"script1", "tidy1", "Tidy Script", nullptr, Kind::Item},
    {"script1", "critic1", "Critique Script...", nullptr, Kind::Item},
    {"script1", nullptr, "-", nullptr, Kind::Separator},
    {"script1", "colour1", "Colour Perl", nullptr, Kind::Item},
    {nullptr, "help1", "&Help", nullptr, Kind::Submenu},
    {"help1", "help2", "&Help...", nullptr, Kind::Item},
    {"help1", "tutorial", "&Perl Tutorial...", nullptr, Kind::Item},
    {"help1", "licens1", "&License", nullptr, Kind::Item},
    {"help1", nullptr, "-", nullptr, Kind::Separator},
    {"help1", "web1", "Norvane on the Web", nullptr, Kind::Submenu},
    {"web1", "homepage1", "&Norvane Incorporated Homepage", nullptr, Kind::Item},
    {"help1", nullptr, "-", nullptr, Kind::Separator},
    {"help1", "about1", "About...", nullptr, Kind::Item},
};

struct ToolRow
{
    const char *control;
    int left; // twips
    const char *tooltip; // nullptr: none
    // This is the base name of the icon resource :/scrivel3/icons/<picture>.xpm.
    const char *picture;
    const char *name; // what a screen reader announces for the picture
    const char *description; // for the buttons without a tooltip
};

// The left offsets are fixed, and larger gaps (for example 720 to 1320) set groups apart. Command1
// has its own handler here, which empties the script, while Command4 to Command6 share the
// handlers of cut1, copy1 and paste1.
constexpr ToolRow kToolStrip[] = {
    {"Command1", 0, "Create New PerlScript", "new", "New", nullptr},
    {"Command2", 360, "Open CGI or Perl Script", "open", "Open", nullptr},
    {"Command3", 720, "Save PerlScript", "save", "Save", nullptr},
    {"Command10", 1320, "Print PerlScript", "print", "Print", nullptr},
    {"Command45", 1680, "Print Preview", "preview", "Print Preview", nullptr},
    {"Command4", 2400, nullptr, "cut", "Cut", "Cut the selected text to the clipboard"},
    {"Command5", 2760, nullptr, "copy", "Copy", "Copy the selected text to the clipboard"},
    {"Command6", 3120, nullptr, "paste", "Paste", "Paste the clipboard's text into the script"},
    {"Command7", 3720, nullptr, "find", "Find", "Find text in the script"},
    {"Command48", 4920, "Run Wizard...", "wizard", "Run Wizard", nullptr},
    {"Command49", 5520, "Module Library", "modules", "Module Library", nullptr},
    {"Command47", 5880, "Run Notepad", "notepad", "Run Notepad", nullptr},
    {"Command46", 6720, "Help on Scrivel", "help", "Help", nullptr},
};

// A button of the Quick Bar or Program Environment frame. A nullptr tooltip means none.
struct FrameButtonRow
{
    const char *control;
    const char *caption;
    const char *tooltip;
};

// The buttons are stacked from the frame's top in table order, 330 twips apart.
constexpr FrameButtonRow kQuickBar[] = {
    {"Command35", "Insert Perl Header", "Click here to insert a Perl Header."},
    {"Command36", "Insert HTML Header", "Click here to insert a HTML Header."},
    {"Command37", "Insert Comments", "Click here to insert Comments into your script."},
    {"Command38", "Insert a Print Function", "Click here to insert a Print Statement into your script."},
    {"Command39", "Insert MIME Header", "Click here to insert a MIME Header into your script."},
};

// Command44 is handled in installOwnCommands; the rest are left to handlers installed elsewhere.
constexpr FrameButtonRow kProgramEnvironment[] = {
    {"Command8", "Refresh Syntax Higlighting", nullptr},
    {"Command40", "Download Wizards...", "Click here to goto the Scrivel Wizards Page"},
    {"Command41", "Module Library...", "Click here to open the Module Library."},
    {"Command42", "Run Wizard...", "Click here to run a Scrivel Script Wizard (Also to run other programs)"},
    {"Command50", "Help on Scrivel 3.0", "Click here for help on Scrivel 3.0"},
    {"Command43", "Run NotePad...", "Click here to run notepad."},
    {"Command44", "Exit Scrivel 3.5", "Click here to exit Scrivel 3.0"},
};

// Layout of the "Perl Keywords" frame, in twips inside the frame.
constexpr int kFrameLeft = 12600;
// All three frames share this width. The client's minimum width adds 60 twips past their right
// edge: 12600 + 2655 + 60 = 15315.
constexpr int kFrameWidth = 2655;
constexpr int kInnerLeft = 120;
constexpr int kSmallWidth = 465;
// Keyword buttons are 465 wide on a 480 step. Column 0 lies at the inner left, so column 2 starts
// at 120 + 2 × 480 = 1080.
constexpr int kSmallStep = 480;
constexpr int kWideWidth = 1170;
// Function buttons are 1170 wide on a 1245 step, so column 1 starts at 120 + 1245 = 1365.
constexpr int kWideStep = 1245;
constexpr int kRowHeight = 300;
// Rows are 300 high on a 360 step, and row 1 sits at the group's top. Row 3 of the group at 1320
// is at 1320 + 2 × 360 = 2040.
constexpr int kRowStep = 360;

// Where a snippet group starts in Frame1. Its label, when it has one, sits 270 twips above that
// top.
struct GroupPlace
{
    SnippetGroup group;
    const char *label; // nullptr: the first rows have no label
    int top; // top of the group's first row
};

// The groups start 1080 twips apart (240, 1320, 2400, 3480), and only the keyword group has no
// label.
constexpr GroupPlace kGroups[] = {
    {SnippetGroup::Keywords, nullptr, 240},
    {SnippetGroup::Basic, "Perl Functions (Basic)", 1320},
    {SnippetGroup::Array, "Perl Functions (Array)", 2400},
    {SnippetGroup::Html, "HTML Functions", 3480},
};

// A snippet row with null text inserts the hidden Text1's content instead, read when the command
// runs.
QString snippetFor(const MainWindow &form, const char *text)
{
    return text ? QString::fromUtf8(text) : form.Text1->text();
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(titles::start);
    setWindowIcon(QIcon(QStringLiteral(":/scrivel3/icons/scrivel3.xpm")));
    announcePlainWindows();
    // exit1 and Command44 call whatever endProgram holds. This default ends the event loop with
    // code 0.
    endProgram = [] { QCoreApplication::exit(0); };

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    // The designed places are fixed; the window never hides the frames' column.
    client->setMinimumSize(twips(kFrameLeft + kFrameWidth + 60), twips(480 + 9855));
    setCentralWidget(client);

    buildToolbar(client);

    RichTextBox1 = new RichTextBox(client);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->useDesignFont();
    RichTextBox1->setAccessibleName(QStringLiteral("Script"));
    RichTextBox1->setGeometry(0, twips(480), twips(12495), twips(9855));
    // The strip is taller than the gap above the surface; the surface lies over it.
    RichTextBox1->raise();

    Text1 = new QLineEdit(client);
    Text1->setObjectName(QStringLiteral("Text1"));
    // Text1 is never shown. It only holds the text that snippet rows with null text insert.
    Text1->setText(QString::fromUtf8(hiddenText1Content));
    Text1->setReadOnly(true);
    Text1->setVisible(false);

    buildFrames(client);
    buildMenus();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    auto *panel = new QLabel(QStringLiteral("Norvane Scrivel 3.5   Copyright \u00A9 1998-1999 Norvane Incorporated. All rights reserved."), StatusBar1);
    panel->setObjectName(QStringLiteral("Panel1"));
    StatusBar1->addWidget(panel, 1);
    setStatusBar(StatusBar1);

    // Handlers come last because installOwnCommands captures RichTextBox1, so the surface must
    // already exist.
    installOwnCommands();
    installEditorCommands(*this);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent *e)
{
    // mayEnd can refuse the close. It is skipped once m_ending is set, so exit1, which has already
    // asked, is not asked again by its own close().
    if (!m_ending && mayEnd && !mayEnd()) {
        e->ignore();
        return;
    }
    // m_ending is set before the base handler runs, so any later close goes through without
    // asking.
    m_ending = true;
    QMainWindow::closeEvent(e);
}

void MainWindow::setTitleMarker(const QString &marker)
{
    // Only the native window shows the marker. windowTitle() stays unmarked, and isUntitled
    // depends on that.
    m_marker = marker;
    // Before the native window exists there is nothing to set; event() adds the marker on
    // WinIdChange or Show.
    if (QWindow *w = windowHandle())
        w->setTitle(shownTitle());
}

QString MainWindow::shownTitle() const
{
    // A title "x" with marker "*" is shown as "x *".
    return m_marker.isEmpty() ? windowTitle() : windowTitle() + QLatin1Char(' ') + m_marker;
}

bool MainWindow::event(QEvent *e)
{
    // The base handler runs first, so the toolkit's own title write is done before the marker is
    // put back.
    const bool done = QMainWindow::event(e);
    // The toolkit shows the title alone whenever it changes or the window is made.
    if (!m_marker.isEmpty() && (e->type() == QEvent::WindowTitleChange || e->type() == QEvent::WinIdChange || e->type() == QEvent::Show))
        if (QWindow *w = windowHandle())
            w->setTitle(shownTitle());
    return done;
}

bool MainWindow::isUntitled() const
{
    const QString t = windowTitle();
    // The window counts as untitled while its title is still one of the three fixed titles set at
    // start, by New or by Close.
    return t == titles::start || t == titles::afterNew || t == titles::afterClose;
}

QAbstractButton *MainWindow::addButton(QGroupBox *parent, const char *name, const QString &caption, const char *tooltip,
                                  int left, int top, int width, int height)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (tooltip)
        b->setToolTip(QString::fromUtf8(tooltip));
    // The button is placed in twips inside its frame.
    placeInFrame(b, static_cast<QGroupBox *>(parent), left, top, width, height);
    // Buttons of the frames take focus on click, as command buttons do.
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(false);
    const QString control = b->objectName();
    // The name is copied into the lambda and looked up at click time, so the handler may be
    // installed after the button is made.
    connect(b, &QPushButton::clicked, this, [this, control] { run(control); });
    // A second control with the same name would replace the first in m_buttons.
    m_buttons.insert(control, b);
    return b;
}

void MainWindow::buildToolbar(QWidget *client)
{
    Toolbar1 = new QWidget(client);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    // The strip is 630 twips high while the surface starts at 480, which is why the constructor
    // raises the surface.
    Toolbar1->setGeometry(0, 0, twips(19200), twips(630));
    for (const ToolRow &row : kToolStrip) {
        auto *b = new QToolButton(Toolbar1);
        b->setObjectName(QString::fromLatin1(row.control));
        b->setIcon(QIcon(QStringLiteral(":/scrivel3/icons/%1.xpm").arg(QLatin1String(row.picture))));
        b->setIconSize(QSize(16, 16));
        b->setAutoRaise(true);
        // With no focus, a click on a tool button leaves keyboard focus in the script.
        b->setFocusPolicy(Qt::NoFocus);
        if (row.tooltip)
            b->setToolTip(QString::fromUtf8(row.tooltip));
        b->setAccessibleName(QString::fromUtf8(row.name));
        if (row.description)
            b->setAccessibleDescription(QString::fromUtf8(row.description));
        // Each 375-twip button sits 30 twips below the strip's top and holds a 16×16 icon.
        b->setGeometry(twips(row.left), twips(30), twips(375), twips(375));
        const QString control = b->objectName();
        connect(b, &QToolButton::clicked, this, [this, control] { run(control); });
        m_buttons.insert(control, b);
    }
}

void MainWindow::buildFrames(QWidget *client)
{
    auto makeFrame = [client](const char *name, const char *caption, int top, int height) {
        auto *frame = new QGroupBox(QString::fromLatin1(caption), client);
        frame->setObjectName(QString::fromLatin1(name));
        frame->setFont(dialogFont());
        frame->setGeometry(twips(kFrameLeft), twips(top), twips(kFrameWidth), twips(height));
        return frame;
    };

    Frame1 = makeFrame("Frame1", "Perl Keywords", 360, 4680);
    for (const GroupPlace &g : kGroups) {
        if (g.label) {
            auto *label = new QLabel(QString::fromUtf8(g.label), Frame1);
            // The label is 255 high and starts 270 above its group. For Basic it spans 1050 to
            // 1305, just above the first row at 1320.
            placeInFrame(label, Frame1, kInnerLeft, g.top - 270, kFrameWidth - 240, 255);
        }
        // Each group scans the whole snippet table and keeps only its own rows, placed by each
        // row's column and row number.
        for (const SnippetButton &s : snippetButtons()) {
            if (s.group != g.group)
                continue;
            const bool smallButton = g.group == SnippetGroup::Keywords;
            const int left = kInnerLeft + s.column * (smallButton ? kSmallStep : kWideStep);
            const int top = g.top + (s.row - 1) * kRowStep;
            QAbstractButton *b = addButton(Frame1, s.control, QString::fromUtf8(s.caption), s.tooltip, left, top,
                                           smallButton ? kSmallWidth : kWideWidth, kRowHeight);
            b->setFont(smallDialogFont());
        }
    }

    Frame2 = makeFrame("Frame2", "Quick Bar", 5160, 2040);
    // Quick Bar rows sit at 240, 570, 900, 1230 and 1560. The last ends at 1815, inside the
    // 2040-high frame.
    int top = 240;
    for (const FrameButtonRow &row : kQuickBar) {
        addButton(Frame2, row.control, QString::fromUtf8(row.caption), row.tooltip, kInnerLeft + 60, top, 2295, 255);
        top += 330;
    }

    Frame3 = makeFrame("Frame3", "Program Environment", 7320, 2580);
    // The seventh row sits at 240 + 6 × 330 = 2220 and ends at 2475, inside the 2580-high frame.
    top = 240;
    for (const FrameButtonRow &row : kProgramEnvironment) {
        addButton(Frame3, row.control, QString::fromUtf8(row.caption), row.tooltip, kInnerLeft + 60, top, 2295, 255);
        top += 330;
    }
    for (QGroupBox *frame : {Frame1, Frame2, Frame3})
        elideCaptionsToFit(frame);
}

void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    auto addItem = [this](QMenu *parent, const QString &control, const QString &caption, const char *shortcut) {
        auto *a = parent->addAction(caption);
        a->setObjectName(control);
        if (shortcut) {
            // PortableText reads table text such as "Ctrl+X" the same way on every platform.
            a->setShortcut(QKeySequence(QString::fromLatin1(shortcut), QKeySequence::PortableText));
            // The shortcut works while any widget of this window has focus, not only the menu.
            a->setShortcutContext(Qt::WindowShortcut);
        }
        connect(a, &QAction::triggered, this, [this, control] { run(control); });
        m_actions.insert(control, a);
    };

    for (const MenuRow &row : kMenus) {
        // A parent is found by name among the menus made so far; rows with no parent are top-level
        // menus of the bar.
        QMenu *parent = row.parent ? m_menus.value(QString::fromLatin1(row.parent)) : nullptr;
        switch (row.kind) {
        case Kind::Separator:
            parent->addSeparator();
            break;
        case Kind::Submenu: {
            QMenu *m = parent ? parent->addMenu(QString::fromUtf8(row.caption)) : bar->addMenu(QString::fromUtf8(row.caption));
            m->setObjectName(QString::fromLatin1(row.control));
            m_menus.insert(m->objectName(), m);
            // The submenu's own action is recorded too, so menuItem() finds submenus as well as
            // items.
            m_actions.insert(m->objectName(), m->menuAction());
            break;
        }
        case Kind::Item:
            addItem(parent, QString::fromLatin1(row.control), QString::fromUtf8(row.caption), row.shortcut);
            break;
        }
    }
    // Snippet items are added after all table rows, at the end of the submenus they name.
    for (const SnippetMenuItem &s : snippetMenuItems())
        addItem(m_menus.value(QString::fromLatin1(s.submenu)), QString::fromLatin1(s.control), QString::fromUtf8(s.caption), s.shortcut);
}

QAbstractButton *MainWindow::button(const QString &name) const
{
    return m_buttons.value(name);
}

QAction *MainWindow::menuItem(const QString &name) const
{
    return m_actions.value(name);
}

QMenu *MainWindow::menu(const QString &name) const
{
    return m_menus.value(name);
}

void MainWindow::setHandler(const QString &control, Handler handler)
{
    // A second handler for the same control replaces the first.
    m_handlers.insert(control, std::move(handler));
}

void MainWindow::run(const QString &control)
{
    const auto it = m_handlers.constFind(control);
    // Unknown controls and empty handlers are ignored.
    if (it != m_handlers.constEnd() && *it)
        (*it)();
}

void MainWindow::installOwnCommands()
{
    // The handlers capture this surface pointer, so they keep using the surface made in the
    // constructor.
    RichTextBox *rtb = RichTextBox1;

    // The menu's New only changes the title; the tool strip's Command1 only empties the script.
    setHandler(QStringLiteral("new1"), [this] { setWindowTitle(titles::afterNew); });
    setHandler(QStringLiteral("Command1"), [rtb] { rtb->setText(QString()); });
    setHandler(QStringLiteral("close1"), [this, rtb] {
        rtb->setText(QString());
        rtb->refresh();
        setWindowTitle(titles::afterClose);
    });
    // exit1 asks mayEnd, then marks the window as ending so closeEvent does not ask again, closes
    // it and ends the program.
    setHandler(QStringLiteral("exit1"), [this] {
        if (mayEnd && !mayEnd())
            return;
        m_ending = true;
        close();
        endProgram();
    });
    // Unlike exit1, this does not close the window before calling endProgram.
    setHandler(QStringLiteral("Command44"), [this] {
        if (mayEnd && !mayEnd())
            return;
        m_ending = true;
        endProgram();
    });

    // Each clipboard command has one handler, shared by its menu item and its tool button.
    const Handler cut = [rtb] { EditCut(*rtb); };
    const Handler copy = [rtb] { EditCopy(*rtb); };
    const Handler paste = [rtb] { EditPaste(*rtb); };
    setHandler(QStringLiteral("cut1"), cut);
    setHandler(QStringLiteral("Command4"), cut);
    setHandler(QStringLiteral("copy1"), copy);
    setHandler(QStringLiteral("Command5"), copy);
    setHandler(QStringLiteral("paste1"), paste);
    setHandler(QStringLiteral("Command6"), paste);
    setHandler(QStringLiteral("del1"), [rtb] { EditDelete(*rtb); });

    for (const SnippetButton &s : snippetButtons()) {
        const char *text = s.text;
        // The row's text pointer is captured as it is, so a null text still reads Text1 when the
        // button is clicked.
        setHandler(QString::fromLatin1(s.control), [this, rtb, text] { insertAtSelection(*rtb, snippetFor(*this, text)); });
    }
    for (const SnippetMenuItem &s : snippetMenuItems()) {
        const char *text = s.text;
        const InsertRule rule = s.rule;
        // Menu snippets go through insertSnippet with their own insert rule, while the buttons
        // above insert plainly at the selection.
        setHandler(QString::fromLatin1(s.control), [this, rtb, text, rule] { insertSnippet(*rtb, snippetFor(*this, text), rule); });
    }
}
