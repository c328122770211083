#include "register/frontend/RegisterWizard.h"

#include "register/frontend/SendPage.h"
#include "register/frontend/WizardPages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>

namespace reg {

namespace {

// Designed size of every page and the places shared by all of them.
constexpr int kPageWidth = 324;
constexpr int kPageHeight = 165;

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    // The desktop's base units: the average width of the Latin letters and the
    // height of a line of the dialog's font.
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    base_x_ = std::max(1, (metrics.horizontalAdvance(letters) / 26 + 1) / 2);
    base_y_ = std::max(1, metrics.height());
}

QRect DialogUnits::rect(int x, int y, int width, int height) const {
    return {x * base_x_ / 4, y * base_y_ / 8, width * base_x_ / 4, height * base_y_ / 8};
}

QSize DialogUnits::size(int width, int height) const { return {width * base_x_ / 4, height * base_y_ / 8}; }

QFont PageFont() {
    // Liberation Sans is metric-compatible with the classic sans dialog faces the
    // pages were drawn in; the desktop's default face may be much wider.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QPixmap SidePicture() {
    static const QPixmap picture(QStringLiteral(":/register/side_picture.xpm"));
    return picture;
}

WizardPage::WizardPage(const QString& groupTitle, WizardData& data, QWidget* parent)
    : QWizardPage(parent), data_(data), units_(PageFont()) {
    setFont(PageFont());
    setFixedSize(units_.size(kPageWidth, kPageHeight));

    // The side picture stands at (8, 8) at its own size, in a thin frame.
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("sidePicture"));
    picture->setFrameShape(QFrame::Box);
    picture->setLineWidth(1);
    picture->setPixmap(SidePicture());
    const QRect at = units_.rect(8, 8, 0, 0);
    picture->setGeometry(at.x(), at.y(), SidePicture().width() + 2, SidePicture().height() + 2);

    group_ = place(new QGroupBox(groupTitle), 100, 4, 212, 148);
}

QLabel* WizardPage::label(const QString& text, int x, int y, int width, int height) {
    return place(new QLabel(text), x, y, width, height);
}

RegisterWizard* WizardPage::sheet() const { return qobject_cast<RegisterWizard*>(wizard()); }

void WizardPage::initializePage() { created(); }

bool WizardPage::validatePage() {
    storeOnNext();
    return true;
}

int WizardPage::nextId() const {
    const RegisterWizard* w = sheet();
    return w != nullptr ? w->pageAfter(w->currentId()) : -1;
}

RegisterWizard::RegisterWizard(WizardData& data, QWidget* parent) : QWizard(parent) {
    setWizardStyle(QWizard::ClassicStyle);
    // Pages are created once and keep what was typed while the user goes back and forth.
    setOptions(QWizard::IndependentPages);
    setWindowTitle(QString::fromLatin1(kWizardCaption));

    order_ << kIntroPage << kGeneralPage;
    if (data.record->questions_enabled != 0) order_ << kQuestion1Page;
    if (data.free_registration == 0) order_ << kOrderPage;
    order_ << kSendPage;

    for (int id : order_) {
        WizardPage* page = nullptr;
        switch (id) {
        case kIntroPage: page = new IntroPage(data); break;
        case kGeneralPage: page = new GeneralPage(data); break;
        case kQuestion1Page: page = new Question1Page(data); break;
        case kOrderPage: page = new OrderPage(data); break;
        default: page = new SendPage(data); break;
        }
        setPage(id, page);
    }
    setStartId(kIntroPage);

    connect(this, &QWizard::currentIdChanged, this, &RegisterWizard::pageShown);
}

// A property sheet has the size of its pages; the toolkit would otherwise open
// it narrower than the designed page and cut off the page's right part. The
// size is known once a page is in place, which is when the sheet is shown.
void RegisterWizard::showEvent(QShowEvent* event) {
    QWizard::showEvent(event);
    setFixedSize(sizeHint().expandedTo(size()));
}

int RegisterWizard::pageAfter(int id) const {
    const qsizetype at = order_.indexOf(id);
    return at >= 0 && at + 1 < order_.size() ? order_[at + 1] : -1;
}

void RegisterWizard::pageShown(int id) {
    if (auto* page = qobject_cast<WizardPage*>(this->page(id))) page->activated();
}

void RegisterWizard::setWizardButtons(int flags) {
    QMetaObject::invokeMethod(
        this,
        [this, flags] {
            flags_ = flags;
            applyButtons();
        },
        Qt::QueuedConnection);
}

void RegisterWizard::setFinishText(const QString& text) {
    setButtonText(QWizard::FinishButton, text);
    finish_text_set_ = true;
    flags_ |= PSWIZB_FINISH;
    flags_ &= ~PSWIZB_DISABLEDFINISH;
    applyButtons();
}

void RegisterWizard::cancelToClose() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            cancel_disabled_ = true;
            applyButtons();
        },
        Qt::QueuedConnection);
}

void RegisterWizard::applyButtons() {
    QAbstractButton* back = button(QWizard::BackButton);
    QAbstractButton* next = button(QWizard::NextButton);
    QAbstractButton* finish = button(QWizard::FinishButton);
    const bool showFinish = finish_text_set_ || (flags_ & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;

    back->setEnabled((flags_ & PSWIZB_BACK) != 0);
    back->setVisible(!finish_text_set_);
    next->setEnabled((flags_ & PSWIZB_NEXT) != 0);
    next->setVisible(!showFinish);
    finish->setVisible(showFinish);
    finish->setEnabled((flags_ & PSWIZB_FINISH) != 0 && (flags_ & PSWIZB_DISABLEDFINISH) == 0);
    button(QWizard::CancelButton)->setEnabled(!cancel_disabled_);
}

void RegisterWizard::reject() {
    if (auto* page = qobject_cast<WizardPage*>(currentPage()); page != nullptr && !page->queryCancel()) return;
    QWizard::reject();
}

void RegisterWizard::accept() {
    // Finish is offered only where the page says so; a click that slips
    // through a disabled button changes nothing.
    if (!button(QWizard::FinishButton)->isEnabled()) return;
    if (auto* page = qobject_cast<WizardPage*>(currentPage()); page != nullptr && !page->finish()) return;
    QDialog::accept();
}

void RunWizard(WizardData& data) {
    RegisterWizard wizard(data);
    wizard.exec();
}

}  // namespace reg
