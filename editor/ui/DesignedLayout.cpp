/*
 * Fits the twip-designed windows to the running style. It supplies two pixel-sized sans fonts,
 * places controls inside a group box's contents rectangle, elides in the middle any button or
 * label caption that overruns its room, and installs a once-only accessibility factory for
 * top-level plain widgets. Elision measures the caption as it is drawn, with mnemonic ampersands
 * removed, against the room the style leaves. It keeps the full text as the accessible name and,
 * where the control has none, as the tooltip. Captions must be elided after the controls have
 * their final geometry and font, since both decide the room.
 */
#include "editor/ui/DesignedLayout.h"

#include "editor/ui/Twips.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// The designed frames keep their first row this far below the frame's top and
// their controls this far inside its left edge: the caption band and border.
constexpr int kDesignedCaptionBand = 240;
constexpr int kDesignedBorder = 45;

// The families are tried in order. The SansSerif hint lets font matching still pick a sans face
// when none of them is installed. The size is in pixels, so it does not follow the screen's dpi.
QFont sansFont(const QStringList &families, int pixels)
{
    QFont f;
    f.setFamilies(families);
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    return f;
}

// The room a button gives its caption.
int captionRoom(const QAbstractButton *button)
{
    // Measures the contents sub-rectangle the current style reports for this button at its present
    // size. For radio buttons and check boxes that rectangle leaves out the indicator; a push
    // button's contents is narrowed by a further 4 pixels.
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    QStyle *style = button->style();
    if (qobject_cast<const QRadioButton *>(button))
        return style->subElementRect(QStyle::SE_RadioButtonContents, &option, button).width();
    if (qobject_cast<const QCheckBox *>(button))
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, button).width();
    return style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() - 4;
}

// Example: "Save && &Close" becomes "Save & Close". The doubled ampersand is parked as a control
// character so that removing single ampersands cannot eat it, then it is restored as one
// ampersand.
QString visibleText(QString text)
{
    // A mnemonic marker is not drawn.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QAccessibleInterface *plainWindowInterface(const QString &className, QObject *object)
{
    // Only objects whose class name is exactly QWidget and that are top-level windows get an
    // interface here. Returning null for anything else leaves those objects to the other factories
    // and to Qt's defaults. The role is Dialog when the window type is Qt::Dialog, and Window
    // otherwise.
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType())
        return nullptr;
    auto *w = static_cast<QWidget *>(object);
    if (!w->isWindow())
        return nullptr;
    const bool dialog = (w->windowFlags() & Qt::WindowType_Mask) == Qt::Dialog;
    return new QAccessibleWidget(w, dialog ? QAccessible::Dialog : QAccessible::Window);
}

} // namespace

QFont dialogFont()
{
    return sansFont({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")}, 11);
}

QFont smallDialogFont()
{
    QFont f = sansFont({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow")}, 10);
    // Slightly tighter tracking: the longest HTML tags then fit their buttons.
    f.setLetterSpacing(QFont::PercentageSpacing, 95);
    return f;
}

void placeInFrame(QWidget *control, QGroupBox *frame, int left, int top, int width, int height)
{
    const QRect contents = frame->contentsRect();
    // Example: left 285 and top 360 twips give contents.left() + 19 - 3 and contents.top() + 24 -
    // 16 pixels, since twips divides by 15 and drops the remainder.
    control->setGeometry(contents.left() + twips(left) - twips(kDesignedBorder),
                         contents.top() + twips(top) - twips(kDesignedCaptionBand), twips(width), twips(height));
}

bool elideToFit(QAbstractButton *button)
{
    const QString full = visibleText(button->text());
    const QFontMetrics metrics(button->font());
    const int room = captionRoom(button);
    if (metrics.horizontalAdvance(full) <= room)
        return false;
    // The elided text is cut from the visible text, so the mnemonic is dropped together with its
    // ampersand.
    button->setText(metrics.elidedText(full, Qt::ElideMiddle, room));
    button->setAccessibleName(full);
    if (button->toolTip().isEmpty())
        button->setToolTip(full);
    return true;
}

bool elideToFit(QLabel *label)
{
    if (label->wordWrap() || label->textFormat() == Qt::RichText || label->text().isEmpty())
        return false;
    // A label draws ampersands as mnemonics only when it has a buddy, so only then is the text
    // stripped before it is measured.
    const QString full = label->buddy() ? visibleText(label->text()) : label->text();
    const QFontMetrics metrics(label->font());
    // The room is the contents width less the margin and the indent, each counted on both sides.
    const int room = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
    // A text with line breaks is left whole, as is one that already fits.
    if (label->text().contains(QLatin1Char('\n')) || metrics.horizontalAdvance(full) <= room)
        return false;
    label->setText(metrics.elidedText(full, Qt::ElideMiddle, room));
    label->setAccessibleName(full);
    if (label->toolTip().isEmpty())
        label->setToolTip(full);
    return true;
}

void elideCaptionsToFit(QWidget *window)
{
    // Buttons with no caption are skipped here; labels test their own text inside elideToFit.
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        if (!b->text().isEmpty())
            elideToFit(b);
    for (QLabel *l : window->findChildren<QLabel *>())
        elideToFit(l);
}

void announcePlainWindows()
{
    // The static's initializer runs once per process, so repeated calls never install the factory
    // twice.
    static const bool installed = [] {
        QAccessible::installFactory(plainWindowInterface);
        return true;
    }();
    (void)installed;
}
