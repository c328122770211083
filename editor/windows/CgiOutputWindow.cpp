/*
 * Provides the request dialog for running a script as CGI, and the window that shows the answer in
 * three splitter panes: headers, body and standard error. The body pane is a stack of a page
 * browser, a plain text view and a picture area; one of them is raised for each answer.
 * showRunning clears every pane. showResponse then lays the answer out on a thread-pool worker and
 * hands the finished documents back to the main thread, where showLayout swaps them into the
 * views. A generation counter drops results that a newer run or answer has overtaken. Only one
 * window is open at a time, and prepare can build a hidden spare ahead that open then reuses.
 */
#include "editor/windows/CgiOutputWindow.h"

#include "editor/text/ScrollBarFirst.h"

#include "editor/ui/SingleWindow.h"
#include "editor/ui/Twips.h"
#include "editor/windows/MainWindow.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// The view is read-only, unwrapped and in the system's fixed-pitch font, so header and error lines
// keep their columns.
QPlainTextEdit *readOnlyText(QWidget *parent, const char *name, const QString &accessible)
{
    auto *t = new QPlainTextEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setAccessibleName(accessible);
    t->setReadOnly(true);
    t->setLineWrapMode(QPlainTextEdit::NoWrap);
    t->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return t;
}

// A titled part of the splitter; its content is made inside it, so that
// panes are read and tabbed through in the order they are shown.
QWidget *part(QSplitter *split, const QString &title, const std::function<QWidget *(QWidget *)> &content)
{
    // The content is built with this part's widget as parent and added after the title label. The
    // label becomes its buddy, which ties the title to that pane.
    auto *w = new QWidget(split);
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(title, w);
    column->addWidget(label);
    QWidget *c = content(w);
    label->setBuddy(c);
    column->addWidget(c, 1);
    split->addWidget(w);
    return w;
}

// Puts doc into the view in place of its document. The view's first document
// goes with the view's own control; a later one was given to the view here.
template <class View>
void swapIn(View *view, std::unique_ptr<QTextDocument> doc)
{
    // A document parented to the view came from an earlier swapIn and is deleted later here. Any
    // other document, such as the view's first one, is left to its existing owner. The incoming
    // document is reparented to the view before it is set, so the next swap can recognise it.
    QTextDocument *old = view->document();
    const bool given = old && old->parent() == view;
    QTextDocument *fresh = doc.release();
    fresh->setParent(view);
    view->setDocument(fresh);
    if (given)
        old->deleteLater();
}

// Qt names a combo box on this desktop by its current value; the request
// method box is named by what it asks for, its value read as its value.
class NamedComboBoxAccessible : public QAccessibleWidget
{
public:
    explicit NamedComboBoxAccessible(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override
    {
        // Only the name and value texts change; every other text query goes to the base widget
        // interface.
        const auto *box = static_cast<const QComboBox *>(widget());
        if (t == QAccessible::Name)
            return box->accessibleName();
        if (t == QAccessible::Value)
            return box->currentText();
        return QAccessibleWidget::text(t);
    }
};

const char kNamedByAccessibleName[] = "scrivelNamedByAccessibleName";

QAccessibleInterface *namedComboBoxes(const QString &className, QObject *object)
{
    // Only combo boxes carrying the marker property get this interface. Null for every other
    // object leaves it to the other factories.
    if (className == QLatin1String("QComboBox") && object && object->property(kNamedByAccessibleName).toBool())
        return new NamedComboBoxAccessible(static_cast<QComboBox *>(object));
    return nullptr;
}

} // namespace

LocalPageBrowser::LocalPageBrowser(QWidget *parent) : QTextBrowser(parent)
{
    // Clicked links are neither followed inside the view nor opened outside it.
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant LocalPageBrowser::loadResource(int type, const QUrl &name)
{
    // Only images are served, and only what localPagePicture finds for the name under the base
    // folder. Other resources and pictures that cannot be read come back empty, so nothing else is
    // fetched.
    if (type != QTextDocument::ImageResource)
        return {};
    const QImage image = localPagePicture(m_folder, name);
    if (image.isNull())
        return {};
    return image;
}

CgiRequestDialog::CgiRequestDialog(QWidget *parent, const CgiRequest &request) : QDialog(parent)
{
    setObjectName(QStringLiteral("CgiRequestDialog"));
    setWindowTitle(QStringLiteral("Run as CGI"));

    auto *form = new QFormLayout(this);
    // Marked before it joins the window, where its accessible interface may
    // be asked for and kept.
    static const bool factory = (QAccessible::installFactory(namedComboBoxes), true);
    (void)factory;
    // The factory above is installed by the first dialog only, since a static's initializer runs
    // once.
    cboMethod = new QComboBox;
    cboMethod->setProperty(kNamedByAccessibleName, true);
    cboMethod->setObjectName(QStringLiteral("cboMethod"));
    cboMethod->setAccessibleName(QStringLiteral("Request method"));
    cboMethod->addItems({QStringLiteral("GET"), QStringLiteral("POST")});
    // Index 0 is GET and index 1 is POST; methodChanged and request read the method back by that
    // index.
    cboMethod->setCurrentIndex(request.post ? 1 : 0);
    form->addRow(QStringLiteral("&Method:"), cboMethod);

    txtQuery = new QLineEdit(request.queryString, this);
    txtQuery->setObjectName(QStringLiteral("txtQuery"));
    txtQuery->setAccessibleName(QStringLiteral("Query string"));
    txtQuery->setPlaceholderText(QStringLiteral("name=value&other=value"));
    form->addRow(QStringLiteral("&Query string:"), txtQuery);

    txtContentType = new QLineEdit(request.contentType, this);
    txtContentType->setObjectName(QStringLiteral("txtContentType"));
    txtContentType->setAccessibleName(QStringLiteral("Content type of the body"));
    form->addRow(QStringLiteral("Content &type:"), txtContentType);

    txtBody = new QPlainTextEdit(QString::fromUtf8(request.body), this);
    txtBody->setObjectName(QStringLiteral("txtBody"));
    txtBody->setAccessibleName(QStringLiteral("Body of the POST request"));
    txtBody->setTabChangesFocus(true);
    form->addRow(QStringLiteral("&Body (POST):"), txtBody);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Run"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdRun"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cboMethod, &QComboBox::currentIndexChanged, this, &CgiRequestDialog::methodChanged);
    // Called once directly, so that the content-type and body fields start enabled or disabled to
    // match the given request.
    methodChanged();
    // The dialog is 480 pixels wide and as tall as the form needs.
    resize(twips(7200), sizeHint().height());
    txtQuery->setFocus();
}

void CgiRequestDialog::methodChanged()
{
    const bool post = cboMethod->currentIndex() == 1;
    txtContentType->setEnabled(post);
    txtBody->setEnabled(post);
}

CgiRequest CgiRequestDialog::request() const
{
    CgiRequest r;
    r.post = cboMethod->currentIndex() == 1;
    r.queryString = txtQuery->text();
    // The content type is trimmed, while the query string is taken exactly as typed.
    r.contentType = txtContentType->text().trimmed();
    // A browser sends form fields as UTF-8 with CR LF line ends.
    QString body = txtBody->toPlainText();
    // Example: a body of a=1, LF, b=2 becomes a=1, CR LF, b=2, which is nine bytes in UTF-8.
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    r.body = body.toUtf8();
    return r;
}

CgiOutputWindow::CgiOutputWindow(MainWindow &form) : QDialog(&form)
{
    setObjectName(QStringLiteral("CgiOutputWindow"));
    setWindowTitle(QStringLiteral("CGI Output"));
    // The window is deleted when it closes. Its finished signal has already marked it closed, so
    // showSingleWindow makes a new window next time.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);

    auto *column = new QVBoxLayout(this);
    // The margins are 120 twips, which is 8 pixels on each side.
    column->setContentsMargins(twips(120), twips(120), twips(120), twips(120));
    // No fixed accessible names on the labels: a screen reader reads their texts.
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(lblStatus);
    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblError->setStyleSheet(QStringLiteral("color: #c00000"));
    // Shown only when an answer carries a header error.
    lblError->hide();
    column->addWidget(lblError);
    lblSandbox = new QLabel(this);
    lblSandbox->setObjectName(QStringLiteral("lblSandbox"));
    lblSandbox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(lblSandbox);

    auto *split = new QSplitter(Qt::Vertical, this);
    part(split, QStringLiteral("Headers"), [this](QWidget *p) {
        txtHeaders = readOnlyText(p, "txtHeaders", QStringLiteral("Response headers"));
        return txtHeaders;
    });
    part(split, QStringLiteral("Body"), [this](QWidget *p) {
        auto *box = new QWidget(p);
        auto *rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        lblBodyNote = new QLabel(box);
        lblBodyNote->setObjectName(QStringLiteral("lblBodyNote"));
        lblBodyNote->setWordWrap(true);
        lblBodyNote->hide();
        rows->addWidget(lblBodyNote);
        stkBody = new QStackedWidget(box);
        stkBody->setObjectName(QStringLiteral("stkBody"));
        stkBody->setAccessibleName(QStringLiteral("Body"));
        webPage = new LocalPageBrowser(stkBody);
        webPage->setObjectName(QStringLiteral("webPage"));
        webPage->setAccessibleName(QStringLiteral("Page"));
        txtBody = readOnlyText(stkBody, "txtBody", QStringLiteral("Body as text"));
        // The picture label sits in a scroll area, so a picture larger than the pane can be
        // scrolled. widgetResizable lets the label fill the area when the picture is smaller.
        auto *pictureArea = new QScrollArea(stkBody);
        pictureArea->setObjectName(QStringLiteral("scrPicture"));
        pictureArea->setAccessibleName(QStringLiteral("Picture"));
        imgBody = new QLabel(pictureArea);
        imgBody->setObjectName(QStringLiteral("imgBody"));
        imgBody->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        pictureArea->setWidget(imgBody);
        pictureArea->setWidgetResizable(true);
        // The stack order is page, text, picture area. showLayout and showRunning switch among
        // them by widget, not by index.
        stkBody->addWidget(webPage);
        stkBody->addWidget(txtBody);
        stkBody->addWidget(pictureArea);
        rows->addWidget(stkBody, 1);
        return box;
    });
    part(split, QStringLiteral("Standard error"), [this](QWidget *p) {
        txtStderr = readOnlyText(p, "txtStderr", QStringLiteral("Standard error"));
        return txtStderr;
    });
    // The body pane gets four shares of the height for every one share given to the headers and to
    // standard error.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 4);
    split->setStretchFactor(2, 1);
    column->addWidget(split, 1);
    // The window starts at 700 by 600 pixels; the size grip lets the user change that.
    resize(twips(10500), twips(9000));
}

void CgiOutputWindow::showRunning(const QString &scriptName)
{
    ++m_generation; // a layout still under way is not wanted any more
    m_layingOut = false;
    lblStatus->setText(QStringLiteral("Running %1...").arg(scriptName));
    lblError->hide();
    lblSandbox->clear();
    lblBodyNote->hide();
    txtHeaders->clear();
    webPage->clear();
    txtBody->clear();
    imgBody->clear();
    txtStderr->clear();
    // The text view is the body shown while a run is under way.
    stkBody->setCurrentWidget(txtBody);
}

void CgiOutputWindow::showResponse(const CgiResponse &r)
{
    // Example: an elapsedMs of 1250 gives "(1.25 s)" after the script name, the status and the
    // exit text.
    lblStatus->setText(QStringLiteral("%1: %2. %3 (%4 s)")
                           .arg(r.scriptName, r.status, r.exitText, QString::number(r.elapsedMs / 1000.0, 'f', 2)));
    lblError->setText(r.headerError);
    lblError->setVisible(!r.headerError.isEmpty());
    lblSandbox->setText(r.sandboxed
                            ? QStringLiteral("Ran in a sandbox: your home folder hidden, only the script's folder writable.")
                            : QStringLiteral("Not sandboxed: the script ran with your rights."));
    webPage->setBaseFolder(r.folder);

    // The page is read and laid out on a worker, so that no answer, however
    // large or deep, holds up this window; only the finished documents come back.
    const int generation = ++m_generation;
    // Stays true while a worker's layout is pending; showRunning and showLayout clear it.
    m_layingOut = true;
    // The worker holds only a guarded pointer and value copies of the response and the fonts,
    // because the window may be closed and deleted before the worker finishes.
    const QPointer<CgiOutputWindow> self(this);
    const QFont pageFont = webPage->font();
    const QFont textFont = txtBody->font();
    QThread *windowThread = thread();
    QThreadPool::globalInstance()->start([self, generation, r, pageFont, textFont, windowThread] {
        // The layout is held in a shared pointer so the queued call can carry it over to the main
        // thread.
        auto laidOut = std::make_shared<ResponseLayout>(layOutResponse(r, pageFont, textFont, windowThread, kShownBody));
        // Queued on the application object, the call runs in the main thread's event loop. It
        // shows the layout only if the window still exists and no newer run or answer has raised
        // the generation in the meantime.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, laidOut] {
                if (self && self->m_generation == generation)
                    self->showLayout(*laidOut);
            },
            Qt::QueuedConnection);
    });
}

void CgiOutputWindow::showLayout(ResponseLayout &laidOut)
{
    m_layingOut = false;
    // Headers and standard error always receive their new documents. The body case decides which
    // of the three body views gets content and which two are emptied.
    swapIn(txtHeaders, std::move(laidOut.headers));
    swapIn(txtStderr, std::move(laidOut.standardError));
    lblBodyNote->setText(laidOut.note);
    lblBodyNote->setVisible(!laidOut.note.isEmpty());
    switch (laidOut.body) {
    case ResponseLayout::Body::Page:
        txtBody->clear();
        imgBody->clear();
        showPage(std::move(laidOut.page));
        break;
    case ResponseLayout::Body::Picture:
        webPage->clear();
        txtBody->clear();
        imgBody->setPixmap(QPixmap::fromImage(laidOut.picture));
        // With a pictureKind of X and a 640 by 480 image, the name reads "X picture, 640 by 480
        // pixels".
        imgBody->setAccessibleName(QStringLiteral("%1 picture, %2 by %3 pixels")
                                       .arg(laidOut.pictureKind)
                                       .arg(laidOut.picture.width())
                                       .arg(laidOut.picture.height()));
        // imgBody's parent is the scroll area's viewport, and the viewport's parent is the scroll
        // area that sits in the stack.
        stkBody->setCurrentWidget(imgBody->parentWidget()->parentWidget());
        break;
    case ResponseLayout::Body::Text:
        webPage->clear();
        imgBody->clear();
        swapIn(txtBody, std::move(laidOut.text));
        stkBody->setCurrentWidget(txtBody);
        break;
    }
    // Emitted only after the views hold the new answer.
    emit responseShown();
}

void CgiOutputWindow::showPage(std::unique_ptr<QTextDocument> page)
{
    // The view takes its final size before the page goes in: Qt lays out a
    // whole table at once, and again at every change of the view's width.
    webPage->clear();
    stkBody->setCurrentWidget(webPage);
    // The page is laid out once, at the width it is shown at.
    fillWithScrollBarShown(*webPage, [&] { swapIn(webPage, std::move(page)); });
}

namespace {

// A window made ahead of its first showing waits hidden, marked as a closed
// one is, so that nothing takes it for an open window.
const char kSpare[] = "scrivelSpare";

CgiOutputWindow *spareWindow(MainWindow &form)
{
    // A spare is a direct child of the main window that carries the spare mark.
    for (auto *w : form.findChildren<CgiOutputWindow *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property(kSpare).toBool())
            return w;
    return nullptr;
}

} // namespace

void CgiOutputWindow::prepare(MainWindow &form)
{
    // At most one window waits: nothing is made while a window is open or a spare already exists.
    if (openSingleWindow<CgiOutputWindow>(form) || spareWindow(form))
        return;
    auto *w = new CgiOutputWindow(form);
    w->setProperty(kSpare, true);
    // The spare is also marked closed, so openSingleWindow and showSingleWindow pass it over while
    // it waits.
    w->setProperty("scrivelClosed", true);
    // Styled, laid out, given its native window and painted once, hidden.
    w->ensurePolished();
    w->layout()->activate();
    // create gives the window its native handle without showing it. The grab then paints it once
    // offscreen, and the resulting pixmap is thrown away.
    w->create();
    (void)w->grab();
}

CgiOutputWindow *CgiOutputWindow::open(MainWindow &form)
{
    return showSingleWindow<CgiOutputWindow>(form, [&form] {
        // This is reached only when no window is open. The spare loses both marks and becomes the
        // open window; showSingleWindow then shows it and hooks its finished signal to the closed
        // mark.
        if (CgiOutputWindow *spare = spareWindow(form)) {
            spare->setProperty(kSpare, false);
            spare->setProperty("scrivelClosed", false);
            return spare;
        }
        return new CgiOutputWindow(form);
    });
}
