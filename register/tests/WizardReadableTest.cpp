// Every page of the wizard as a user and a screen reader meet it: captions whole
// in the page font, nothing over a group box's caption, every control named.
#include "WizardTestSupport.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

using namespace reg;
using namespace wiztest;

namespace {

// With no accessible interface an empty name is returned, so such a widget fails the non-empty
// name checks just as an unnamed one does.
QString NameOf(QObject* o) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i != nullptr ? i->text(QAccessible::Name) : QString();
}

// The '&' mnemonic markers are removed, so the measured width is that of the caption as drawn.
QString Shown(const QAbstractButton* b) { return b->text().remove(QLatin1Char('&')); }

// The style is asked for the contents rectangle of the button at its current size; a check box
// uses the check-box element, every other button the push-button element, and the width of that
// rectangle is the room for the caption.
int CaptionRoom(const QAbstractButton* b) {
    QStyleOptionButton o;
    o.initFrom(b);
    o.rect = b->rect();
    const auto element = qobject_cast<const QCheckBox*>(b) != nullptr ? QStyle::SE_CheckBoxContents
                                                                       : QStyle::SE_PushButtonContents;
    return b->style()->subElementRect(element, &o, b).width();
}

// On one page, visible buttons must show their caption whole and be named; visible labels with
// text must fit, wrapped ones by height and the rest by width; visible line edits, plain text
// edits and combo boxes must be named.
void ExpectPageReadable(QWizardPage* page) {
    const auto* group = page->findChild<QGroupBox*>();
    SCOPED_TRACE(group != nullptr ? group->title().toStdString() : std::string("a page"));
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        EXPECT_LE(b->fontMetrics().horizontalAdvance(Shown(b)), CaptionRoom(b)) << Shown(b).toStdString();
        EXPECT_FALSE(NameOf(b).isEmpty()) << b->objectName().toStdString();
    }
    for (QLabel* l : page->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty()) continue;
        if (l->wordWrap())
            EXPECT_LE(l->heightForWidth(l->width()), l->height()) << l->text().toStdString();
        else
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width()) << l->text().toStdString();
    }
    for (QWidget* field : page->findChildren<QWidget*>()) {
        if (!field->isVisible()) continue;
        if (qobject_cast<QLineEdit*>(field) == nullptr && qobject_cast<QPlainTextEdit*>(field) == nullptr &&
            qobject_cast<QComboBox*>(field) == nullptr)
            continue;
        EXPECT_FALSE(NameOf(field).isEmpty()) << field->objectName().toStdString();
    }
    // The page's controls lie over its group box, all below the caption.
    for (QGroupBox* group : page->findChildren<QGroupBox*>()) {
        // below is the first y inside the group box under its caption, in the coordinates of the
        // group box's parent.
        const int below = group->geometry().top() + group->contentsRect().top();
        // Only the page's direct children are checked, since their geometry shares the page's
        // coordinates; a control overlapping a group box must start no higher than that box's
        // caption.
        for (QWidget* c : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (c == group || !c->isVisible() || !c->geometry().intersects(group->geometry())) continue;
            EXPECT_GE(c->geometry().top(), below) << c->objectName().toStdString() << " covers the caption";
        }
    }
}

// With one question and code '?' there are five pages; Next is clicked after each of the first
// four only, so the last check runs on Send, and then every visible wizard button, Back, Finish
// and Cancel included, must carry a name.
TEST(WizardReadable, EveryPageShowsItsCaptionsWholeAndNamesEveryControl) {
    EmptyRegistry registry;
    MessageBoxes boxes;
    WizardSetup setup(1, '?');
    RegisterWizard wizard(setup.data);
    wizard.show();
    Settle();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&wizard);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Enlistor"));
    for (int i = 0; i < 5; ++i) {
        ExpectPageReadable(wizard.currentPage());
        if (i < 4) Click(wizard, QWizard::NextButton);
    }
    EXPECT_EQ(wizard.currentId(), kSendPage);
    for (QAbstractButton* b : wizard.findChildren<QAbstractButton*>()) {
        if (b->isVisible()) {
            EXPECT_FALSE(NameOf(b).isEmpty());
        }
    }
}

// The rows are ordered by page, so the walk only moves forward; the inner loop stops at Send, so a
// page that is never reached fails the ASSERT instead of looping forever.
TEST(WizardReadable, FieldsAreNamedByTheirLabels) {
    EmptyRegistry registry;
    MessageBoxes boxes;
    WizardSetup setup(1, '?');
    RegisterWizard wizard(setup.data);
    wizard.show();
    Settle();
    const struct {
        int page;
        const char* field;
        const char* name;
    } rows[] = {
        {kGeneralPage, "id2048", "Name:"},
        {kGeneralPage, "id2049", "Email:"},
        {kGeneralPage, "id2080", "Address (line 2):"},
        {kGeneralPage, "id2091", "FAX:"},
        {kQuestion1Page, "id1008", "How did you hear about Widget Studio?"},
        {kQuestion1Page, "id1004", "Where did you purchase Widget Studio?"},
        {kOrderPage, "id1005", "Payment Method:"},
        {kOrderPage, "id2048", "Name on card:"},
        {kOrderPage, "id2050", "Credit Card #:"},
        {kOrderPage, "id2051", "Expiration Date:"},
    };
    // id2048 appears on two pages with different names, "Name:" on General and "Name on card:" on
    // Order; each lookup searches only the current page.
    for (const auto& row : rows) {
        while (wizard.currentId() != row.page && wizard.currentId() != kSendPage) Click(wizard, QWizard::NextButton);
        ASSERT_EQ(wizard.currentId(), row.page);
        auto* field = wizard.currentPage()->findChild<QWidget*>(QString::fromLatin1(row.field));
        ASSERT_NE(field, nullptr) << row.field;
        EXPECT_EQ(NameOf(field), QString::fromLatin1(row.name)) << row.field;
    }
}

}  // namespace
