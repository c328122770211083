// Every caption of every window shows whole at its designed size, and every
// control of a frame lies inside the frame, below its caption.
#include "EveryWindow.h"

#include "editor/ui/DesignedLayout.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

namespace {

// Takes out the mnemonic ampersands but keeps a doubled one as a literal. For example, "Save &&
// &Quit" becomes "Save \x01 &Quit", then "Save \x01 Quit", then "Save & Quit". \x01 is only a
// placeholder, so a caption that already holds \x01 would be altered.
QString shownText(const QAbstractButton *b)
{
    QString t = b->text();
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    return t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// The width the style leaves a button's caption.
int captionRoom(const QAbstractButton *b)
{
    // The option takes the button's state and its whole rectangle. The style then returns the part
    // left for the caption, which for radio buttons and check boxes excludes the indicator.
    QStyleOptionButton o;
    o.initFrom(b);
    o.rect = b->rect();
    if (qobject_cast<const QRadioButton *>(b))
        return b->style()->subElementRect(QStyle::SE_RadioButtonContents, &o, b).width();
    if (qobject_cast<const QCheckBox *>(b))
        return b->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, b).width();
    // Every other button, tool buttons included, is measured as a push button.
    return b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b).width();
}

QString where(const QWidget *w)
{
    return w->window()->objectName() + QLatin1Char('/') + w->objectName() + QLatin1Char(' ');
}

void expectCaptionsWhole(QWidget *window)
{
    // Searches all descendants. Hidden buttons and buttons without a caption are not measured.
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || b->text().isEmpty())
            continue;
        const QString text = shownText(b);
        // U+2026 is the ellipsis character. Finding it means the caption was shortened instead of
        // shown whole.
        EXPECT_FALSE(text.contains(QChar(0x2026))) << qPrintable(where(b) + text) << " was elided";
        EXPECT_LE(b->fontMetrics().horizontalAdvance(text), captionRoom(b))
            << qPrintable(where(b) + text) << " is cut at " << b->width() << " pixels";
    }
    for (QLabel *l : window->findChildren<QLabel *>()) {
        // Rich text is skipped, because the width of its markup is not the width that is drawn.
        if (!l->isVisible() || l->text().isEmpty() || l->textFormat() == Qt::RichText)
            continue;
        const QRect room = l->contentsRect();
        if (l->wordWrap()) {
            // A wrapping label is given its contents height plus its margin at top and bottom. It
            // fails when the wrapped text needs more than that.
            EXPECT_LE(l->heightForWidth(room.width()), room.height() + l->margin() * 2)
                << qPrintable(where(l) + l->text()) << " wraps beyond its label";
        } else {
            EXPECT_FALSE(l->text().contains(QChar(0x2026))) << qPrintable(where(l) + l->text()) << " was elided";
            // Each line of a multi-line label must fit the width on its own.
            for (const QString &line : l->text().split(QLatin1Char('\n')))
                EXPECT_LE(l->fontMetrics().horizontalAdvance(line), room.width())
                    << qPrintable(where(l) + line) << " is cut at " << l->width() << " pixels";
        }
    }
}

void expectFramesHoldTheirControls(QWidget *window)
{
    for (QGroupBox *frame : window->findChildren<QGroupBox *>()) {
        const QRect inside = frame->contentsRect();
        // Only direct children are checked. Controls in a nested frame are measured against that
        // inner frame when the loop reaches it.
        for (QWidget *c : frame->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            // isHidden() means explicitly hidden, so controls of a window that is not yet shown
            // are still checked. Child windows are not measured at all.
            if (c->isWindow() || c->isHidden())
                continue;
            // The contents rectangle leaves out the frame's caption and border. A child that pokes
            // above its top overlaps the caption.
            EXPECT_TRUE(inside.contains(c->geometry()))
                << qPrintable(where(frame) + c->objectName()) << " at " << c->y() << " lies over the caption or border ("
                << inside.top() << ".." << inside.bottom() << ")";
        }
    }
}

TEST(CaptionsAndFrames, EveryWindowShowsItsCaptionsWholeAndItsFramesHoldTheirControls)
{
    everywindow::EveryWindow all;
    const QList<QWidget *> windows = everywindow::EveryWindow::windows();
    // The main window, eleven tool windows, help and the splash.
    EXPECT_EQ(windows.size(), 16);
    for (QWidget *w : windows) {
        // Each failure then names the window it came from.
        SCOPED_TRACE(w->objectName().toStdString());
        expectCaptionsWhole(w);
        expectFramesHoldTheirControls(w);
    }
}

TEST(CaptionsAndFrames, TheFramesKeepTheDesignedSpacingBelowTheirCaption)
{
    everywindow::EveryWindow all;
    const QGroupBox *frame = all.form.Frame3;
    const QWidget *first = all.form.button(QStringLiteral("Command8"));
    const QWidget *second = all.form.button(QStringLiteral("Command40"));
    // The first button sits flush at the top of the frame's contents, directly below the caption.
    EXPECT_EQ(first->y(), frame->contentsRect().top());
    // 330 / 15 is 22 pixels between the tops of the two buttons. The size below works out to 153
    // by 17.
    EXPECT_EQ(second->y() - first->y(), 330 / 15);
    EXPECT_EQ(first->size(), QSize(2295 / 15, 255 / 15));
}

TEST(CaptionsAndFrames, ACaptionThatCannotFitIsElidedInTheMiddleAndKeptWhole)
{
    QWidget window;
    // The designed face is used, so text widths match those of the real windows.
    window.setFont(dialogFont());
    auto *plain = new QPushButton(QStringLiteral("Insert a Very Long Submit Button"), &window);
    // 80 pixels is too narrow for this caption, while "OK" further down fits easily.
    plain->setGeometry(0, 0, 80, 20);
    auto *withTip = new QPushButton(QStringLiteral("Another Very Long Caption Here"), &window);
    withTip->setToolTip(QStringLiteral("Designed tooltip"));
    withTip->setGeometry(0, 30, 80, 20);
    auto *fits = new QPushButton(QStringLiteral("OK"), &window);
    fits->setGeometry(0, 60, 80, 20);
    auto *label = new QLabel(QStringLiteral("A label far too long for its place"), &window);
    label->setGeometry(0, 90, 60, 14);

    elideCaptionsToFit(&window);

    // Together these show the caption was elided in the middle: its start and end survive around
    // the ellipsis.
    EXPECT_TRUE(plain->text().startsWith(QStringLiteral("Ins")));
    EXPECT_TRUE(plain->text().endsWith(QStringLiteral("ton")));
    EXPECT_TRUE(plain->text().contains(QChar(0x2026)));
    EXPECT_LE(plain->fontMetrics().horizontalAdvance(plain->text()), captionRoom(plain));
    // The full caption moves to the tooltip only where none was designed. It always becomes the
    // accessible name, so nothing is lost to a screen reader.
    EXPECT_EQ(plain->toolTip(), QStringLiteral("Insert a Very Long Submit Button"));
    EXPECT_EQ(plain->accessibleName(), QStringLiteral("Insert a Very Long Submit Button"));
    EXPECT_EQ(withTip->toolTip(), QStringLiteral("Designed tooltip"));
    EXPECT_EQ(withTip->accessibleName(), QStringLiteral("Another Very Long Caption Here"));
    EXPECT_EQ(fits->text(), QStringLiteral("OK"));
    // A caption that already fits is left alone and gets no accessible name of its own.
    EXPECT_TRUE(fits->accessibleName().isEmpty());
    // Labels are elided the same way, keeping their full text as the accessible name.
    EXPECT_TRUE(label->text().contains(QChar(0x2026)));
    EXPECT_EQ(label->accessibleName(), QStringLiteral("A label far too long for its place"));
}

TEST(CaptionsAndFrames, TheDialogFacesAreInstalled)
{
    // A missing face would be replaced by a wider one and cut the captions.
    EXPECT_EQ(QFontInfo(dialogFont()).family(), QStringLiteral("Liberation Sans"));
    // QFontInfo reports the face that was actually matched, not the one requested. A fallback face
    // therefore fails this check.
    EXPECT_EQ(QFontInfo(smallDialogFont()).family(), QStringLiteral("Liberation Sans Narrow"));
}

} // namespace
