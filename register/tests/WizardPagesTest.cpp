// The wizard pages driven as a user drives them: real widgets offscreen,
// clicks on the wizard's own buttons, typing into the edits.

#include "WizardTestSupport.h"

#include "register/frontend/WizardPages.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace reg;
using namespace wiztest;

namespace {

// Each test gets a fresh EmptyRegistry and MessageBoxes, built before the test body runs and
// destroyed after it; the Cancel test reads boxes.shown to see whether any message box appeared.
class WizardPages : public ::testing::Test {
protected:
    EmptyRegistry registry;
    MessageBoxes boxes;

    // The wizard is shown and Settle runs before it is returned, so every test reads geometry and
    // clicks buttons only once the first page is on screen; the unique_ptr lets each loop
    // iteration close its wizard before the next case opens one.
    std::unique_ptr<RegisterWizard> Open(WizardSetup& setup) {
        auto wizard = std::make_unique<RegisterWizard>(setup.data);
        wizard->show();
        Settle();
        return wizard;
    }
    // The lookup searches only the current page, so names used on more than one page (id2048 sits
    // on both the General and the Order page) resolve to the page the user sees; a miss fails the
    // expectation with the name printed.
    template <typename W>
    static W* Control(RegisterWizard& wizard, const char* name) {
        W* w = wizard.currentPage()->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Selecting all and pressing Delete empties the edit first, so the typed text replaces what
    // was there rather than appending; keyClicks sends real key events, so the text goes through
    // the edit as a user's typing would.
    static void Type(RegisterWizard& wizard, const char* name, const QString& text) {
        QLineEdit* edit = Control<QLineEdit>(wizard, name);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
};

// The question count and the payment code decide the page set: in these cases 0 questions gives no
// question page, while 1 or 2 give the single Question1 page; code '0' gives no Order page, while
// '5', '?' and 'A' add one.
TEST_F(WizardPages, PageSetFollowsQuestionnaireAndPayment) {
    struct Case {
        std::int32_t questions;
        char code;
        QList<int> pages;
    };
    const Case cases[] = {
        {0, '0', {kIntroPage, kGeneralPage, kSendPage}},
        {1, '0', {kIntroPage, kGeneralPage, kQuestion1Page, kSendPage}},
        {0, '5', {kIntroPage, kGeneralPage, kOrderPage, kSendPage}},
        {2, '?', {kIntroPage, kGeneralPage, kQuestion1Page, kOrderPage, kSendPage}},
        {1, 'A', {kIntroPage, kGeneralPage, kQuestion1Page, kOrderPage, kSendPage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "questions " << c.questions << ", code " << c.code);
        WizardSetup setup(c.questions, c.code);
        auto wizard = Open(setup);
        EXPECT_EQ(wizard->wizardStyle(), QWizard::ClassicStyle);
        EXPECT_EQ(wizard->windowTitle(), "Enlistor");

        // Walk forward with Next, as far as Next goes.
        QList<int> seen{wizard->currentId()};
        // The walk ends on the Send page, where Next is hidden (see ButtonsOfEachPage), so seen
        // lists every page in the order the user meets it.
        while (Usable(*wizard, QWizard::NextButton)) {
            Click(*wizard, QWizard::NextButton);
            seen << wizard->currentId();
        }
        EXPECT_EQ(seen, c.pages);
        // Each page must carry the 121 by 234 side picture, visible within its page.
        for (int id : seen) {
            const auto* picture = wizard->page(id)->findChild<QLabel*>("sidePicture");
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(picture->pixmap().size(), QSize(121, 234));
            EXPECT_TRUE(picture->isVisibleTo(wizard->page(id)));
            // The whole page, its group box included, lies inside the sheet.
            const auto* group = wizard->page(id)->findChild<QGroupBox*>();
            ASSERT_NE(group, nullptr);
            // mapTo turns the group box's origin into wizard coordinates, so the rectangle is
            // compared with wizard->rect() in one coordinate system.
            const QRect inSheet(group->mapTo(wizard.get(), QPoint(0, 0)), group->size());
            EXPECT_TRUE(wizard->rect().contains(inSheet)) << id;
        }
    }
}

// With one question and code '?', the pages are Intro, General, Question1, Order and Send, so
// three Next clicks cover the three middle pages and a fourth reaches Send.
TEST_F(WizardPages, ButtonsOfEachPage) {
    WizardSetup setup(1, '?');
    auto wizard = Open(setup);
    // Intro: Next only.
    EXPECT_FALSE(wizard->button(QWizard::BackButton)->isEnabled());
    EXPECT_TRUE(Usable(*wizard, QWizard::NextButton));
    EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isVisible());
    for (int i = 0; i < 3; ++i) {
        Click(*wizard, QWizard::NextButton);
        EXPECT_TRUE(Usable(*wizard, QWizard::BackButton));
        EXPECT_TRUE(Usable(*wizard, QWizard::NextButton));
        EXPECT_EQ(wizard->wizardButtons(), PSWIZB_BACK | PSWIZB_NEXT);
    }
    // Send: Back and a disabled Finish in place of Next.
    Click(*wizard, QWizard::NextButton);
    EXPECT_EQ(wizard->currentId(), kSendPage);
    EXPECT_TRUE(Usable(*wizard, QWizard::BackButton));
    EXPECT_FALSE(wizard->button(QWizard::NextButton)->isVisible());
    EXPECT_TRUE(wizard->button(QWizard::FinishButton)->isVisible());
    EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isEnabled());
    // A click on the disabled Finish does not close the wizard.
    Click(*wizard, QWizard::FinishButton);
    EXPECT_TRUE(wizard->isVisible());
}

// The product label must lie above the company label by its top edge, and the introduction keeps
// its blank lines and cannot be edited.
TEST_F(WizardPages, IntroShowsProductOverCompanyAndTheIntroduction) {
    WizardSetup setup(0, '0');
    auto wizard = Open(setup);
    const QLabel* product = Control<QLabel>(*wizard, "id2083");
    const QLabel* company = Control<QLabel>(*wizard, "id2045");
    EXPECT_EQ(product->text(), "Widget Studio");
    EXPECT_EQ(company->text(), "Acme Widgets Ltd");
    EXPECT_LT(product->geometry().top(), company->geometry().top());
    EXPECT_EQ(Control<QPlainTextEdit>(*wizard, "id2088")->toPlainText(), "Hello\n\nWorld\n");
    EXPECT_TRUE(Control<QPlainTextEdit>(*wizard, "id2088")->isReadOnly());
}

// Rows are filled in kRows order with "value 1", "value 2" and so on; row.field is a pointer to a
// member of the record, so the later loop checks each field against the value typed into its edit.
TEST_F(WizardPages, GeneralStoresOnNextOnlyAndKeepsTypingOverBack) {
    WizardSetup setup(0, '0');
    auto wizard = Open(setup);
    Click(*wizard, QWizard::NextButton);

    int n = 0;
    for (const GeneralPage::Row& row : GeneralPage::kRows)
        Type(*wizard, QStringLiteral("id%1").arg(row.id).toLatin1().constData(), QStringLiteral("value %1").arg(++n));
    // Nothing is stored while the user types, nor on Back.
    Click(*wizard, QWizard::BackButton);
    EXPECT_EQ(wizard->currentId(), kIntroPage);
    EXPECT_TRUE(setup.record().user_name.empty());

    Click(*wizard, QWizard::NextButton);
    EXPECT_EQ(Control<QLineEdit>(*wizard, "id2048")->text(), "value 1");  // kept over Back
    Click(*wizard, QWizard::NextButton);
    n = 0;
    for (const GeneralPage::Row& row : GeneralPage::kRows)
        EXPECT_EQ(setup.record().*(row.field), ("value " + std::to_string(++n))) << row.label;

    // Back, change a field: the record keeps the stored value until Next.
    Click(*wizard, QWizard::BackButton);
    // With no questions and code '0' the pages are Intro, General and Send: Back from Send lands
    // here, Back again goes to Intro without storing, and only the two Next clicks past General
    // store the new email.
    Type(*wizard, "id2049", "new@example.org");
    Click(*wizard, QWizard::BackButton);
    EXPECT_EQ(setup.record().user_email, "value 2");
    Click(*wizard, QWizard::NextButton);
    Click(*wizard, QWizard::NextButton);
    EXPECT_EQ(setup.record().user_email, "new@example.org");
}

// setText skips key events, so the 300 characters reach the edit whole, and only 255 of them reach
// user_name.
TEST_F(WizardPages, LongValuesAreCutTo255Characters) {
    WizardSetup setup(0, '0');
    auto wizard = Open(setup);
    Click(*wizard, QWizard::NextButton);
    Control<QLineEdit>(*wizard, "id2048")->setText(QString(300, QLatin1Char('n')));
    Click(*wizard, QWizard::NextButton);
    EXPECT_EQ(setup.record().user_name, std::string(255, 'n'));
}

// The stale values set before the wizard opens must be replaced on the way through: General and
// Order store empty strings, and each unanswered question stores the not-specified marker.
TEST_F(WizardPages, NothingTypedStoresEmptyFieldsAndNotSpecifiedAnswers) {
    WizardSetup setup(1, '?');
    setup.record().user_name = "stale";
    setup.record().card_type = "stale";
    auto wizard = Open(setup);
    for (int i = 0; i < 4; ++i) Click(*wizard, QWizard::NextButton);
    ASSERT_EQ(wizard->currentId(), kSendPage);
    const RegistrationRecord& r = setup.record();
    EXPECT_TRUE(r.user_name.empty());
    EXPECT_TRUE(r.user_fax.empty());
    for (const Text256* answer : {&r.answer_heard, &r.answer_purchased, &r.answer_used_at, &r.answer_os})
        EXPECT_EQ(*answer, "*NOT SPECIFIED BY USER*");
    EXPECT_TRUE(r.card_type.empty());
    EXPECT_TRUE(r.card_name.empty());
    EXPECT_TRUE(r.card_number.empty());
    EXPECT_TRUE(r.card_expiry.empty());
}

// Each question's label must lie above its own edit: label id1006 over edit id1008, then label
// id1007 over edit id1004.
TEST_F(WizardPages, QuestionLabelsCarryTheProductAboveTheirEdits) {
    WizardSetup setup(1, '0');
    auto wizard = Open(setup);
    Click(*wizard, QWizard::NextButton);
    Click(*wizard, QWizard::NextButton);
    ASSERT_EQ(wizard->currentId(), kQuestion1Page);
    EXPECT_EQ(Control<QLabel>(*wizard, "id1006")->text(), "How did you hear about Widget Studio?");
    EXPECT_EQ(Control<QLabel>(*wizard, "id1007")->text(), "Where did you purchase Widget Studio?");
    EXPECT_EQ(Control<QLabel>(*wizard, "id1009")->text(), "Where will Widget Studio be used?");
    EXPECT_EQ(Control<QLabel>(*wizard, "id1011")->text(), "What operating system will Widget Studio run on?");
    EXPECT_LT(Control<QLabel>(*wizard, "id1006")->y(), Control<QLineEdit>(*wizard, "id1008")->y());
    EXPECT_LT(Control<QLineEdit>(*wizard, "id1008")->y(), Control<QLabel>(*wizard, "id1007")->y());
    EXPECT_LT(Control<QLabel>(*wizard, "id1007")->y(), Control<QLineEdit>(*wizard, "id1004")->y());

    Type(*wizard, "id1008", "A friend");
    Type(*wizard, "id1004", "Shop");
    Click(*wizard, QWizard::NextButton);
    EXPECT_EQ(setup.record().answer_heard, "A friend");
    EXPECT_EQ(setup.record().answer_purchased, "Shop");
}

// With the product cleared, the question labels say "this product" in place of a name.
TEST_F(WizardPages, QuestionLabelsKeepTheirTextWithoutAProduct) {
    WizardSetup setup(1, '0');
    setup.record().product.clear();
    auto wizard = Open(setup);
    Click(*wizard, QWizard::NextButton);
    Click(*wizard, QWizard::NextButton);
    EXPECT_EQ(Control<QLabel>(*wizard, "id1006")->text(), "How did you hear about this product?");
    EXPECT_EQ(Control<QLabel>(*wizard, "id1011")->text(), "What operating system will this product run on?");
    // The Intro's upper line stays empty.
    EXPECT_EQ(wizard->page(kIntroPage)->findChild<QLabel*>("id2083")->text(), "");
}

// 4 >> bit gives 4, 2 and 1, so the first box of each row is the high bit: value 5 (binary 101)
// ticks id1025, id1027, id1028 and id1030, and stores kUsedAtAnswers[5] and kOsAnswers[5].
TEST_F(WizardPages, TickedBoxesSelectTheStoredAnswers) {
    WizardSetup setup(1, '0');
    auto wizard = Open(setup);
    Click(*wizard, QWizard::NextButton);
    Click(*wizard, QWizard::NextButton);
    const char* used[] = {"id1025", "id1026", "id1027"};
    const char* os[] = {"id1028", "id1029", "id1030"};
    for (int value = 0; value < 8; ++value) {
        SCOPED_TRACE(value);
        for (int bit = 0; bit < 3; ++bit) {
            const bool want = (value & (4 >> bit)) != 0;
            // Clicks toggle; click until each box shows what this value needs.
            for (const char* name : {used[bit], os[bit]})
                if (Control<QCheckBox>(*wizard, name)->isChecked() != want) Click(Control<QCheckBox>(*wizard, name));
        }
        Click(*wizard, QWizard::NextButton);
        EXPECT_EQ(setup.record().answer_used_at, kUsedAtAnswers[value]);
        EXPECT_EQ(setup.record().answer_os, kOsAnswers[value]);
        // Back returns to Question1 with the ticks kept, so the next value flips only the boxes
        // whose bit differs.
        Click(*wizard, QWizard::BackButton);
    }
    EXPECT_EQ(std::string(kUsedAtAnswers[5]), "Home and School");
    EXPECT_EQ(std::string(kOsAnswers[7]), "Windows 95/98, Windows NT, and Other");
}

// The entries are sorted alphabetically: '?' enables all four methods, '5' two, '1' one, and 'A'
// and '\0' none, though 'A' still shows the Order page; no entry is preselected, and passing on
// with no choice leaves card_type empty.
TEST_F(WizardPages, OrderListShowsTheEnabledMethodsSortedWithNoChoice) {
    struct Case {
        char code;
        QStringList entries;
    };
    const Case cases[] = {
        {'?', {"AMERICAN EXPRESS", "DISCOVER", "MASTERCARD", "VISA"}},
        {'5', {"DISCOVER", "VISA"}},
        {'1', {"VISA"}},
        {'A', {}},
        {'\0', {}},
    };
    for (const Case& c : cases) {
        // The code is printed as a number so that '\0' shows as 0 instead of an invisible
        // character.
        SCOPED_TRACE(testing::Message() << "code " << int(c.code));
        WizardSetup setup(0, c.code);
        auto wizard = Open(setup);
        Click(*wizard, QWizard::NextButton);
        Click(*wizard, QWizard::NextButton);
        ASSERT_EQ(wizard->currentId(), kOrderPage);
        QComboBox* list = Control<QComboBox>(*wizard, "id1005");
        QStringList entries;
        for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(list->currentIndex(), -1);
        EXPECT_FALSE(list->isEditable());
        Click(*wizard, QWizard::NextButton);
        EXPECT_TRUE(setup.record().card_type.empty());
    }
}

// The Order page has its own id2048 edit for the card name; because Control searches only the
// current page, the typing below reaches that edit and not the General page's name edit.
TEST_F(WizardPages, OrderStoresTheChoiceAndTheLatestCardName) {
    WizardSetup setup(0, '?');
    auto wizard = Open(setup);
    Click(*wizard, QWizard::NextButton);
    Click(*wizard, QWizard::NextButton);
    QComboBox* list = Control<QComboBox>(*wizard, "id1005");
    list->setFocus();
    // From index -1, Down selects index 0, which in the sorted list is AMERICAN EXPRESS.
    QTest::keyClick(list, Qt::Key_Down);  // the first entry
    Type(*wizard, "id2048", "JANE QUENTIN PUBLIC THE THIRD");
    Type(*wizard, "id2050", "4111111111111111");
    Type(*wizard, "id2051", "12/29");
    Click(*wizard, QWizard::NextButton);
    EXPECT_EQ(setup.record().card_type, "AMERICAN EXPRESS");
    EXPECT_EQ(setup.record().card_name, "JANE QUENTIN PUBLIC THE THIRD");
    EXPECT_EQ(setup.record().card_number, "4111111111111111");
    EXPECT_EQ(setup.record().card_expiry, "12/29");

    Click(*wizard, QWizard::BackButton);
    Type(*wizard, "id2048", "JQP");
    Click(*wizard, QWizard::NextButton);
    EXPECT_EQ(setup.record().card_name, "JQP");
}

// 200 nines are typed into the expiry edit; it must keep some of them but only as many as fit its
// visible width, measured in its own font.
TEST_F(WizardPages, NarrowEditsTakeOnlyWhatFitsTheirBox) {
    WizardSetup setup(0, '?');
    auto wizard = Open(setup);
    Click(*wizard, QWizard::NextButton);
    Click(*wizard, QWizard::NextButton);
    Type(*wizard, "id2051", QString(200, QLatin1Char('9')));
    QLineEdit* expiry = Control<QLineEdit>(*wizard, "id2051");
    EXPECT_GT(expiry->text().size(), 0);
    EXPECT_LT(expiry->text().size(), 200);
    EXPECT_LE(expiry->fontMetrics().horizontalAdvance(expiry->text()), expiry->contentsRect().width());
}

// Every edit is one line: "A\r\nB" pasted from the clipboard reads "A B" in
// the edit and in the record, so typed text never adds a line to the mail or
// the order form.
TEST_F(WizardPages, PastedLinesBecomeOneLineInEveryEdit) {
    // The count expects 8 edits on General, 2 on Question1 and 3 on Order; the first Next leaves
    // the Intro, whose only text field is a QPlainTextEdit.
    WizardSetup setup(1, '?');
    auto wizard = Open(setup);
    Click(*wizard, QWizard::NextButton);
    int edits = 0;
    while (wizard->currentId() != kSendPage) {
        for (QLineEdit* edit : wizard->currentPage()->findChildren<QLineEdit*>()) {
            if (!edit->isVisible()) continue;  // the drop-down list's own edit, if any
            SCOPED_TRACE(testing::Message() << "page " << wizard->currentId() << ", "
                                            << edit->objectName().toStdString());
            // The clipboard is set again before each paste, so every edit gets the same input.
            QApplication::clipboard()->setText(QStringLiteral("A\r\nB"));
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(edit->text(), "A B");
            ++edits;
        }
        Click(*wizard, QWizard::NextButton);
    }
    EXPECT_EQ(edits, 8 + 2 + 3);
    const RegistrationRecord& r = setup.record();
    for (const GeneralPage::Row& row : GeneralPage::kRows) EXPECT_EQ(r.*(row.field), "A B") << row.label;
    for (const Text256* field : {&r.answer_heard, &r.answer_purchased, &r.card_name, &r.card_number, &r.card_expiry})
        EXPECT_EQ(*field, "A B");
}

// Lone CRs and LFs count as line ends too, wherever the text comes from.
TEST_F(WizardPages, EveryKindOfLineBreakBecomesOneBlank) {
    // Each CR, LF or CRLF becomes one blank, so "A\r\n\r\nB" gives two blanks and leading or
    // trailing breaks stay as blanks; both a paste and setText must convert the text.
    WizardSetup setup(0, '0');
    auto wizard = Open(setup);
    Click(*wizard, QWizard::NextButton);
    QLineEdit* name = Control<QLineEdit>(*wizard, "id2048");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"A\rB", "A B"}, {"A\nB", "A B"}, {"A\r\n\r\nB", "A  B"}, {"\nA\n", " A "}};
    for (const auto& c : cases) {
        name->clear();
        QApplication::clipboard()->setText(QString::fromLatin1(c.in));
        name->setFocus();
        QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(name->text(), c.out) << testing::PrintToString(std::string(c.in));
        name->setText(QString::fromLatin1(c.in));
        EXPECT_EQ(name->text(), c.out) << testing::PrintToString(std::string(c.in));
    }
    // Typing goes on where the paste ended.
    name->clear();
    QApplication::clipboard()->setText(QStringLiteral("A\r\nB"));
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(name, "C");
    EXPECT_EQ(name->text(), "A BC");
}

// Cancel on the General page must close the wizard rejected without showing any message box.
TEST_F(WizardPages, CancelBeforeTheSendPageClosesAtOnce) {
    WizardSetup setup(1, '?');
    auto wizard = Open(setup);
    Click(*wizard, QWizard::NextButton);
    Click(*wizard, QWizard::CancelButton);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
