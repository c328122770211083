// The CGI Output window with answers no browser should trust: pages nested
// thousands deep, huge tables and bodies, pictures and text in unnamed code
// pages. The window's thread must keep answering while they are shown.
#include "editor/tools/HtmlPage.h"
#include "editor/windows/CgiOutputWindow.h"
#include "editor/windows/MainWindow.h"

#include <QAccessible>
#include <QBuffer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ScriptRunSupport.h"

namespace {

QByteArray repeated(const QByteArray &piece, qsizetype times)
{
    QByteArray out;
    // Reserving the whole size once keeps the large cases, such as 100,000 copies of "<b>", from
    // reallocating as they grow. A count of zero gives an empty array.
    out.reserve(piece.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Builds a successful 200 answer as if from a script named page.cgi. The content type goes in both
// as a header and as its own field. folder is empty unless a test needs local pictures resolved.
CgiResponse answer(const QByteArray &body, const QString &contentType, const QString &folder = {})
{
    CgiResponse r;
    r.scriptName = QStringLiteral("page.cgi");
    r.folder = folder;
    r.status = QStringLiteral("200 OK");
    r.headers = {{QStringLiteral("Content-type"), contentType}};
    r.contentType = contentType;
    r.body = body;
    r.exitText = QStringLiteral("Perl ended with exit status 0.");
    r.exitCode = 0;
    return r;
}

// Shows the answer and waits until it is shown and laid out, with a timer on
// the window's thread; returns the longest wait between its ticks.
qint64 showWhileTicking(CgiOutputWindow *w, const CgiResponse &r)
{
    // A 5 ms timer records the gap since its previous tick. If the window's thread blocks, the
    // next tick comes late. For example, a 1.5 s freeze shows up as a gap of about 1500.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start();
    // No tick can fire during this synchronous call, so its whole duration is counted as one gap
    // just after it.
    w->showResponse(r);
    longest = std::max(longest, clock.elapsed() - last); // showResponse itself
    last = clock.elapsed();
    // qWaitFor spins the event loop, so the ticks and the incremental layout both run. It gives up
    // after 60 s.
    EXPECT_TRUE(QTest::qWaitFor([w] { return !w->isLayingOut(); }, 60000));
    // The page goes on being laid out between events; let it finish.
    QTest::qWait(300);
    // The gap since the last tick is counted too, in case the final stretch blocked.
    longest = std::max(longest, clock.elapsed() - last);
    return longest;
}

class CgiOutputPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, so no test runs without its folder.
        ASSERT_TRUE(dir.isValid());
        // Each test gets a fresh main window, and the CGI Output window opened from it and shown.
        w = CgiOutputWindow::open(form);
        w->show();
    }
    QTemporaryDir dir;
    MainWindow form;
    CgiOutputWindow *w = nullptr;
};

TEST_F(CgiOutputPage, NoBodyHoldsUpTheWindow)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        QString contentType;
        bool page;   // shown as a page; as text otherwise
        QString why; // a part of the note above the body
    };
    // 200 rows stay within every limit, so this body must be shown as a page, down to its last
    // row, "name 199".
    QByteArray rows200 = "<table border=1>";
    for (int i = 0; i < 200; ++i)
        rows200 += "<tr><td>" + QByteArray::number(i) + "</td><td>name " + QByteArray::number(i) + "</td><td>value</td></tr>";
    rows200 += "</table>";
    const QString html = QStringLiteral("text/html");
    const Case cases[] = {
        {"200 rows", rows200, html, true, {}},
        {"tables 20 deep", repeated("<table><tr><td>", 20) + "x", html, false, QStringLiteral("nests tables more than 8 deep")},
        {"tables 3,000 deep", repeated("<table><tr><td>", 3000) + "x", html, false, QStringLiteral("nests tables more than 8 deep")},
        {"divisions 3,000 deep", repeated("<div>", 3000) + "x", html, false, QStringLiteral("nests elements more than 32 deep")},
        {"bold 100,000 deep", repeated("<b>", 100000) + "x", html, false, QStringLiteral("nests elements more than 32 deep")},
        {"25,000 rows", "<table>" + repeated("<tr><td>1</td></tr>", 25000) + "</table>", html, false,
         QStringLiteral("more than 1000 table cells")},
        {"40,000 paragraphs", repeated("<p>a line</p>", 40000), html, false, QStringLiteral("more than 5000 elements")},
        {"10 MB of divisions", repeated("<div>x</div>", 10 * 1024 * 1024 / 12), html, false,
         QStringLiteral("larger than 512 KiB")},
        {"a 5 MB line of page", repeated("x", 5 * 1024 * 1024), html, false, QStringLiteral("shown in pieces")},
        {"a 5 MB line of text", repeated("y", 5 * 1024 * 1024), QStringLiteral("text/plain"), false,
         QStringLiteral("more characters are not shown")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 longest = showWhileTicking(w, answer(c.body, c.contentType));
        // Generous: the window answered between events rather than freezing for seconds.
        EXPECT_LT(longest, 2000);
        // The stack's current widget tells which view the body went to.
        EXPECT_EQ(w->stkBody->currentWidget() == w->webPage, c.page);
        if (c.page) {
            EXPECT_TRUE(w->webPage->toPlainText().contains(QStringLiteral("name 199")));
            EXPECT_TRUE(w->lblBodyNote->isHidden());
        } else {
            EXPECT_TRUE(w->lblBodyNote->text().contains(c.why)) << w->lblBodyNote->text().toStdString();
            EXPECT_FALSE(w->txtBody->toPlainText().isEmpty());
        }
    }
}

// The page is laid out for the view it is shown in: at the view's width,
// with the scroll bar when it is longer than the view and without one when it
// fits, whatever the body shown before it.
TEST_F(CgiOutputPage, APageIsLaidOutAtTheWidthItIsShownAt)
{
    // A fixed size makes the 200 long rows overflow the view while the short page fits.
    w->resize(600, 500);
    QByteArray rows = "<table border=1>";
    for (int i = 0; i < 200; ++i)
        rows += "<tr><td>" + QByteArray::number(i) + "</td><td>a name long enough to wrap in a narrow view " +
                QByteArray::number(i) + "</td></tr>";
    rows += "</table>";
    struct Case
    {
        const char *name;
        QByteArray before; // shown as text first: the page view is hidden then
        QByteArray page;
        bool scrolls;
    };
    const Case cases[] = {
        {"long page after text", "plain", rows, true},
        {"short page after a long one", {}, "<p>short</p>", false},
        {"long page after a short one", {}, rows, true},
        {"short page after text", "plain", "<p>short</p>", false},
    };
    // Every change of the view's width with a page in lays it out again.
    struct WidthWatch : QObject
    {
        QTextEdit *view = nullptr;
        int changes = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Resize && view->document()->characterCount() > 1000) {
                const auto *r = static_cast<QResizeEvent *>(e);
                changes += r->oldSize().width() != r->size().width();
            }
            return false;
        }
    } watch;
    watch.view = w->webPage;
    w->webPage->viewport()->installEventFilter(&watch);
    // Each case starts from whatever the previous case left shown. This covers a long page after a
    // short one and the reverse.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        watch.changes = 0;
        if (!c.before.isEmpty()) {
            showWhileTicking(w, answer(c.before, QStringLiteral("text/plain")));
            ASSERT_EQ(w->stkBody->currentWidget(), w->txtBody);
        }
        showWhileTicking(w, answer(c.page, QStringLiteral("text/html")));
        ASSERT_EQ(w->stkBody->currentWidget(), w->webPage);
        QScrollBar *bar = w->webPage->verticalScrollBar();
        EXPECT_EQ(w->webPage->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_EQ(bar->isVisible(), c.scrolls);
        EXPECT_EQ(bar->maximum() > 0, c.scrolls);
        // The document is laid out at exactly the viewport's width, not at a width left over from
        // a hidden or earlier view.
        EXPECT_EQ(w->webPage->document()->pageSize().width(), w->webPage->viewport()->width());
        // Zero means the page was laid out once at its final width, instead of being laid out and
        // then laid out again on a width change.
        EXPECT_EQ(watch.changes, 0);
    }
    // The filter is removed before watch is destroyed at the end of the test.
    w->webPage->viewport()->removeEventFilter(&watch);
}

// What a page may not do in an offline viewer: run scripts, take styles from
// the page, or fetch anything but a local picture.
TEST(PageLimits, APageKeepsItsTextAndLosesItsScriptsAndRemoteReferences)
{
    const SafePage page = readSafePage(
        QStringLiteral("<html><head><style>p { color: red }</style><script>alert('x')</script></head>"
                       "<body onload=\"evil()\"><p>Hello <b>you</b></p><script>document.write('hidden')</script>"
                       "<img src=\"http://example.org/track.png\" alt=\"[logo]\"><img src=\"dot.png\">"
                       "<iframe src=\"http://example.org/\"></iframe><a href=\"http://example.org/\">away</a></body></html>"));
    // The message reports why the page was refused, if it was.
    ASSERT_TRUE(page.withinLimits) << page.whyText.toStdString();
    EXPECT_FALSE(page.html.contains(QStringLiteral("alert")));
    EXPECT_FALSE(page.html.contains(QStringLiteral("hidden")));
    EXPECT_FALSE(page.html.contains(QStringLiteral("color: red")));
    EXPECT_FALSE(page.html.contains(QStringLiteral("evil")));
    EXPECT_FALSE(page.html.contains(QStringLiteral("track.png")));
    EXPECT_FALSE(page.html.contains(QStringLiteral("iframe")));
    EXPECT_TRUE(page.html.contains(QStringLiteral("<p>Hello <b>you</b></p>"))) << page.html.toStdString();
    // The remote picture is dropped, but its alt text stays in its place.
    EXPECT_TRUE(page.html.contains(QStringLiteral("[logo]")));
    // The link survives untouched. Whether the view follows links is a separate matter.
    EXPECT_TRUE(page.html.contains(QStringLiteral("<a href=\"http://example.org/\">away</a>")));
    // Only the relative picture is kept, to be read from the script's folder.
    EXPECT_EQ(page.localImages, QStringList{QStringLiteral("dot.png")});

    // Exactly at the limits is still a page.
    EXPECT_TRUE(readSafePage(QString::fromLatin1(repeated("<div>", 32) + "x")).withinLimits);
    EXPECT_FALSE(readSafePage(QString::fromLatin1(repeated("<div>", 33) + "x")).withinLimits);
    EXPECT_TRUE(readSafePage(QString::fromLatin1(repeated("<table><tr><td>", 8) + "x")).withinLimits);
}

TEST_F(CgiOutputPage, PicturesAreShownAndTextIsReadInTheCodePageItIsIn)
{
    QImage dot(3, 2, QImage::Format_RGB32);
    dot.fill(Qt::red);
    struct Picture
    {
        const char *kind;
        QByteArray bytes;
        QSize size;
    };
    // The GIF is given as raw bytes whose expected size is 1 by 1. sizeof gif - 1 drops the
    // terminating NUL of the literal.
    static const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00"
                              "\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;";
    std::vector<Picture> pictures{{"GIF", QByteArray(gif, sizeof gif - 1), QSize(1, 1)}};
    // The 3 by 2 red picture is encoded in memory in each format, so nothing touches the disk.
    for (const char *format : {"PNG", "JPEG"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(dot.save(&buffer, format));
        pictures.push_back({format, bytes, QSize(3, 2)});
    }
    for (const Picture &p : pictures) {
        SCOPED_TRACE(p.kind);
        // The content type is "image/" plus the lower-cased kind, for example "image/jpeg".
        showWhileTicking(w, answer(p.bytes, QStringLiteral("image/") + QString::fromLatin1(p.kind).toLower()));
        // The page the stack shows for pictures is the grandparent of the picture label.
        EXPECT_EQ(w->stkBody->currentWidget(), w->imgBody->parentWidget()->parentWidget());
        EXPECT_EQ(w->imgBody->pixmap().size(), p.size);
        // For example, the PNG must be announced as "PNG picture, 3 by 2 pixels".
        EXPECT_EQ(w->imgBody->accessibleName(), QStringLiteral("%1 picture, %2 by %3 pixels")
                                                    .arg(QLatin1String(p.kind)).arg(p.size.width()).arg(p.size.height()));
    }
    // Not a picture after all: its bytes as text, and why.
    showWhileTicking(w, answer("not a picture", QStringLiteral("image/png")));
    EXPECT_EQ(w->stkBody->currentWidget(), w->txtBody);
    EXPECT_EQ(w->txtBody->toPlainText(), QStringLiteral("not a picture"));
    EXPECT_FALSE(w->lblBodyNote->isHidden());

    struct Case
    {
        QByteArray body;
        QString contentType;
        QString shown;
    };
    // Valid UTF-8 is read as UTF-8. Invalid bytes are read so that \x80 comes out as U+20AC. A
    // declared ISO-8859-1 charset wins even over bytes that are valid UTF-8, which is why the
    // fourth case shows two characters. A meta charset inside the HTML is honoured.
    const Case cases[] = {
        {"caf\xc3\xa9", QStringLiteral("text/plain"), QStringLiteral("caf\u00e9")},
        {"caf\xe9 \x80", QStringLiteral("text/plain"), QStringLiteral("caf\u00e9 \u20ac")},
        {"caf\xe9", QStringLiteral("text/plain; charset=ISO-8859-1"), QStringLiteral("caf\u00e9")},
        {"caf\xc3\xa9", QStringLiteral("text/plain; charset=ISO-8859-1"), QStringLiteral("caf\u00c3\u00a9")},
        {"<p>caf\xe9</p>", QStringLiteral("text/html"), QStringLiteral("caf\u00e9")},
        {"<meta charset=\"iso-8859-1\"><p>caf\xe9</p>", QStringLiteral("text/html"), QStringLiteral("caf\u00e9")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        showWhileTicking(w, answer(c.body, c.contentType));
        // The text is read from whichever view is current, since some cases end up as a page and
        // others as text.
        const QString shown = w->stkBody->currentWidget() == w->webPage ? w->webPage->toPlainText() : w->txtBody->toPlainText();
        EXPECT_EQ(shown.trimmed(), c.shown);
    }

    // A local picture of the page is read before the page is shown.
    QImage(4, 4, QImage::Format_RGB32).save(dir.filePath(QStringLiteral("dot.png")));
    showWhileTicking(w, answer("<p>see</p><img src=\"dot.png\">", QStringLiteral("text/html"), dir.path()));
    // A non-null resource means the picture was already in the document when the page was shown.
    EXPECT_FALSE(w->webPage->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("dot.png"))).isNull());
}

QString accessibleText(QObject *o, QAccessible::Text t)
{
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(t) : QString();
}

TEST_F(CgiOutputPage, AScreenReaderHearsTheStatusAndThePanesInOrder)
{
    CgiResponse r = answer("<p>hi</p>", QStringLiteral("text/html"));
    // Marking the run sandboxed and adding a header error gives all three status labels text to
    // check.
    r.sandboxed = true;
    r.headerError = QStringLiteral("malformed header from script 'page.cgi': Bad header: hi");
    showWhileTicking(w, r);
    for (QLabel *label : {w->lblStatus, w->lblError, w->lblSandbox}) {
        EXPECT_FALSE(label->text().isEmpty()) << label->objectName().toStdString();
        // Each label's spoken name must equal its visible text, so the screen reader hears what is
        // shown.
        EXPECT_EQ(accessibleText(label, QAccessible::Name), label->text()) << label->objectName().toStdString();
    }
    EXPECT_TRUE(w->lblSandbox->text().startsWith(QStringLiteral("Ran in a sandbox")));

    // Tab goes through the panes as they are shown: headers, body, standard error.
    QList<QWidget *> order;
    // Walks the whole focus chain from the window until it returns to it, keeping only the four
    // panes in Tab order.
    for (QWidget *x = w->nextInFocusChain(); x != w; x = x->nextInFocusChain())
        if (x == w->txtHeaders || x == w->webPage || x == w->txtBody || x == w->txtStderr)
            order << x;
    // Both body views may be in the chain, so only the first and last places are fixed.
    ASSERT_GE(order.size(), 3);
    EXPECT_EQ(order.front(), w->txtHeaders);
    EXPECT_EQ(order.back(), w->txtStderr);

    CgiRequestDialog ask(&form, {});
    EXPECT_EQ(accessibleText(ask.cboMethod, QAccessible::Name), QStringLiteral("Request method"));
}

} // namespace
