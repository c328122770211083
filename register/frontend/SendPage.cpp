#include "register/frontend/SendPage.h"

#include "platform/desktop/Desktop.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "register/core/OrderForm.h"
#include "register/frontend/WizardHooks.h"
#include "register/frontend/WizardPages.h"
#include "register/transport/FindMailServer.h"
#include "register/transport/SmtpSession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <cctype>

namespace reg {

namespace {

constexpr char kStatusClickRegister[] = "Click Register to send your registration over the internet.";
constexpr char kWordPadKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WORDPAD.EXE";
constexpr char kIExploreKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
constexpr char kNetscapeKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\NETSCAPE.EXE";

enum class BrowserKind { Unknown, InternetExplorer, Netscape };

std::string ReadRegistry(platform::HKEY root, const char* key) {
    Text256 value;
    ReadRegistryString(root, key, "", value);
    return value.str();
}

BrowserKind KindNamed(const std::string& application) {
    if (application == "IExplore" && platform::FindFileOnSearchPath(application)) return BrowserKind::InternetExplorer;
    if (application == "Netscape" && platform::FindFileOnSearchPath(application)) return BrowserKind::Netscape;
    return BrowserKind::Unknown;
}

// A browser the registry names, as a path; empty when none is registered.
std::string RegisteredBrowser() {
    BrowserKind kind = KindNamed(ReadRegistry(platform::HKEY_CLASSES_ROOT, "http\\shell\\open\\ddeexec\\Application"));
    if (kind == BrowserKind::Unknown)
        kind = KindNamed(
            ReadRegistry(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\http\\shell\\open\\ddeexec\\Application"));
    if (kind == BrowserKind::InternetExplorer) return ReadRegistry(platform::HKEY_LOCAL_MACHINE, kIExploreKey);
    if (kind == BrowserKind::Netscape) return ReadRegistry(platform::HKEY_LOCAL_MACHINE, kNetscapeKey);
    for (const char* key : {kIExploreKey, kNetscapeKey}) {
        const std::string path = ReadRegistry(platform::HKEY_LOCAL_MACHINE, key);
        if (path != kRegistryFail && platform::FindFileOnSearchPath(path)) return path;
    }
    return {};
}

// The company's address as the browser gets it: the first four characters in
// lower case, and a leading "html://" left out.
std::string BrowserAddress(std::string_view web_site) {
    std::string address(web_site);
    for (std::size_t i = 0; i < 4 && i < address.size(); ++i)
        address[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(address[i])));
    if (address.starts_with("html://")) address.erase(0, 7);
    return address;
}

QString Displayed(std::string_view text) {
    QString shown = FieldQString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

}  // namespace

// The page as the worker sees it. Calls from the worker's thread reach the
// page as queued calls and are dropped when they arrive after the send they
// belong to has ended or was cancelled; calls on the page's own thread (the
// end of the mail after the send) act at once.
class SendPage::Report : public SendPageReport {
public:
    explicit Report(SendPage* page) : page_(page) {}

    std::atomic<std::uint64_t> generation{0};

    void SetStatusText(std::string_view text) override {
        Deliver([shown = Displayed(text)](SendPage& page) { page.setStatus(shown); });
    }
    void StepProgress() override {
        Deliver([](SendPage& page) { page.stepProgress(); });
    }
    void ResetProgress() override {
        Deliver([](SendPage& page) { page.progress_->setValue(0); });
    }
    void Beep() override {
        Deliver([](SendPage&) { QApplication::beep(); });
    }
    void NotifyPage(int message) override {
        Deliver([message](SendPage& page) { page.handleMessage(message); });
    }

private:
    template <typename Action>
    void Deliver(Action action) {
        if (QThread::currentThread() == page_->thread()) {
            action(*page_);
            return;
        }
        const std::uint64_t sent_for = generation.load();
        QPointer<SendPage> page = page_;
        QMetaObject::invokeMethod(
            page_,
            [page, sent_for, action] {
                if (page && page->generation_ == sent_for) action(*page);
            },
            Qt::QueuedConnection);
    }

    SendPage* page_;
};

SendPage::SendPage(WizardData& data)
    : WizardPage(QStringLiteral("Registration Status"), data),
      report_(std::make_unique<Report>(this)),
      record_(std::move(data.record_owner)) {
    const auto button = [this](const char* text, int id, int y) {
        auto* b = place(new QPushButton(QString::fromLatin1(text)), 112, y, 72, 14);
        b->setObjectName(QStringLiteral("id%1").arg(id));
        b->setAutoDefault(false);
        return b;
    };
    register_ = button("&Register", 2082, 20);
    label(QStringLiteral("Send registration electronically"), 192, 20, 116, 12);
    view_ = button("&View", 2083, 40);
    label(QStringLiteral("View registration form"), 192, 40, 116, 12);
    save_ = button("&Save", 2084, 60);
    label(QStringLiteral("Save registration"), 192, 60, 116, 12);
    browse_ = button("&Browse Web", 2086, 80);
    browse_->hide();
    browse_label_ = label(QStringLiteral("Visit our web site on the internet"), 192, 80, 116, 12);
    browse_label_->setObjectName(QStringLiteral("id1021"));
    browse_label_->hide();
    status_ = label(QString::fromLatin1(kStatusClickRegister), 104, 104, 204, 20);
    status_->setObjectName(QStringLiteral("id2026"));
    status_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    status_->setWordWrap(true);
    progress_ = place(new QProgressBar, 104, 132, 204, 12);
    progress_->setObjectName(QStringLiteral("id1020"));
    progress_->setAccessibleName(QStringLiteral("Send progress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);

    connect(register_, &QPushButton::clicked, this, &SendPage::registerClicked);
    connect(view_, &QPushButton::clicked, this, &SendPage::viewClicked);
    connect(save_, &QPushButton::clicked, this, &SendPage::saveClicked);
    connect(browse_, &QPushButton::clicked, this, &SendPage::browseClicked);
}

SendPage::~SendPage() {
    // The worker reads the record and writes to this page: it goes first.
    const bool stopped = !sending_ || worker_.Stop();
    ending_.Cancel();
    closing_.Cancel();
    if (SmtpSession* session = CurrentSession(); session != nullptr && session->page == report_.get())
        ReleaseSession(session);
    removeViewerFile();
    // A worker that could not be stopped may still read the record; it keeps it.
    if (!stopped) static_cast<void>(record_.release());
}

void SendPage::created() {
    if (!data_.record->web_site.empty()) {
        browse_->setText(QStringLiteral("&Browse Web"));
        browse_label_->setText(QStringLiteral("Visit our web site on the internet"));
        browse_->show();
        browse_label_->show();
    }
    Text256 server;
    FindMailServer(server);
    data_.record->mail_server = server.view();
}

void SendPage::activated() {
    sheet()->setWizardButtons(PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
    setStatus(QString::fromLatin1(kStatusClickRegister));
}

QString SendPage::statusText() const { return status_->text(); }
int SendPage::progress() const { return progress_->value(); }

void SendPage::setStatus(const QString& text) {
    status_->setText(text);
    fitStatus();
}

void SendPage::fitStatus() {
    // The box keeps its designed place and width and grows downwards as far as its text
    // needs; the progress bar stays below it, at its own place whenever the text allows.
    const QRect box = units().rect(104, 104, 204, 20);
    const QRect bar = units().rect(104, 132, 204, 12);
    const int height = std::max(box.height(), status_->heightForWidth(box.width()));
    status_->setGeometry(box.x(), box.y(), box.width(), height);
    // Under a grown box the bar closes up to it, so that both stay inside the group box.
    const int gap = units().rect(0, 0, 0, 2).height();
    int y = std::max(bar.y(), box.y() + height + gap);
    // A long text in a wide font may leave less than the whole gap: the bar then gives up
    // part of it rather than hang over the group box's border.
    if (const QGroupBox* group = groupBox(); group != nullptr) {
        const int lowest = group->geometry().bottom() + 1 - bar.height();
        if (y > lowest) y = std::max(box.y() + height, lowest);
    }
    progress_->move(bar.x(), y);
}

void SendPage::stepProgress() { progress_->setValue(std::min(progress_->maximum(), progress_->value() + 10)); }

void SendPage::registerClicked() {
    // No socket layer needs starting here, so the click never fails before it acts.
    if (sending_) {
        handleMessage(UM_SEND_CANCEL);
        return;
    }
    sending_ = true;
    sheet()->setWizardButtons(PSWIZB_DISABLEDFINISH);
    stepProgress();
    report_->generation = ++generation_;
    worker_.Start(*report_, *data_.record, data_.free_registration, data_.cipher_key);
    register_->setText(QStringLiteral("Cancel"));
}

SendPageReport& SendPage::report() { return *report_; }

void SendPage::handleMessage(int message) {
    switch (message) {
    case UM_SEND_DONE:
        // The page writes its own text now; nothing the worker queued may follow it.
        report_->generation = ++generation_;
        progress_->setValue(100);
        // The mail counts as sent only once the server has taken it; the page goes on
        // answering its user meanwhile.
        if (CurrentSession() != nullptr) {
            startFinishing();
            return;
        }
        mailEnded(MailEnd::Accepted);
        break;
    case UM_SEND_FAILED:
        endSending();
        sheet()->setWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
        resetAfterSend();
        break;
    case UM_SEND_CANCEL: {
        progress_->setValue(0);
        // From here on the worker sends nothing and writes nothing to the page; nor does an
        // end of the mail already under way, whose answer no longer matters.
        const bool stopped = worker_.Stop();
        ending_.Cancel();
        // What the worker queued before it stopped is dropped. After a failure
        // report, by contrast, the worker's last texts (E0018 after E2000) still show.
        report_->generation = ++generation_;
        setStatus(stopped ? QStringLiteral("Online registration was cancelled by user!!")
                          : QStringLiteral("Error on thread cancel - Please report error E0100"));
        // The void line and the end of the mail go out on a thread of their own.
        if (std::unique_ptr<SmtpSession> session = TakeCurrentSession())
            closing_.Start(std::move(session), true, {});
        endSending();
        sheet()->setWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
        // Stop() has already waited for the worker; one stuck in a host look-up
        // is left to end by itself, without a second wait that freezes the window.
        progress_->setValue(0);
        break;
    }
    default:
        break;
    }
}

void SendPage::startFinishing() {
    // A server may take minutes to confirm the mail; the user may cancel meanwhile.
    setStatus(Displayed(kStatusConfirming));
    const std::uint64_t sent_for = generation_;
    ending_.Start(TakeCurrentSession(), false, [this, sent_for](MailEnd end) {
        // On the finisher's thread; the page cancels the finisher before it goes.
        QMetaObject::invokeMethod(
            this, [this, sent_for, end] {
                if (generation_ == sent_for) mailEnded(end);
            },
            Qt::QueuedConnection);
    });
}

void SendPage::mailEnded(MailEnd end) {
    if (end != MailEnd::Accepted) {
        // The failure text is on the page already; the user may try again or use the order form.
        handleMessage(UM_SEND_FAILED);
        return;
    }
    endSending();
    setStatus(QStringLiteral("Thank you!!  Online registration was successfully sent."));
    offerBye();
    resetAfterSend();
}

void SendPage::endSending() {
    sending_ = false;
    register_->setText(QStringLiteral("&Register"));
}

void SendPage::resetAfterSend() {
    progress_->setValue(0);
    // The worker's last act was its message; it ends right after.
    worker_.Wait(SendWorker::kStopTimeoutMs);
}

void SendPage::offerBye() {
    sheet()->setFinishText(QStringLiteral("Bye!"));
    sheet()->cancelToClose();
}

void SendPage::viewClicked() {
    viewer_file_ = QDir::current().absoluteFilePath(QString::fromLatin1(kViewerFileName));
    if (!sending_) sheet()->setWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    // The current folder may be shared: the form goes into a new file of our
    // own, never through a link or into someone else's file.
    const std::optional<WrittenFile> written =
        WriteFreshOrderForm(*data_.record, data_.free_registration, QFile::encodeName(viewer_file_).toStdString());
    if (!written) {
        ShowMessage(this, QStringLiteral("FAILED to view order form"), QStringLiteral("FAILURE"));
        setStatus(QStringLiteral("FAILURE: Registration viewing failed."));
    } else {
        viewer_written_ = *written;
        setStatus(QStringLiteral("Registration was saved to file."));
        if (!sending_) offerBye();
    }

    const std::string viewer = std::string("notepad.exe") + " " + kViewerFileName;
    if (platform::StartDesktopCommandLine(viewer).started) {
        setStatus(QStringLiteral("Registration form was sent to notepad."));
        if (!sending_) offerBye();
        return;
    }

    const std::string wordpad = ReadRegistry(platform::HKEY_LOCAL_MACHINE, kWordPadKey) + " " + kViewerFileName;
    ShowMessage(this, FieldQString(wordpad), QStringLiteral("trying to open ..."));
    if (platform::StartCommandLine(wordpad).started) {
        setStatus(QStringLiteral("Regsitration form was sent to wordpad."));
        if (!sending_) offerBye();
    } else {
        ShowMessage(this, QStringLiteral("Unable to find a program to view registration form."),
                    QStringLiteral("ERROR"));
        setStatus(QStringLiteral("FAILURE: Unable to view registration form"));
    }
}

void SendPage::saveClicked() {
    const std::optional<QString> chosen = AskSaveFileName(
        {this, {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")}, QStringLiteral("registration.txt")});
    if (!chosen || chosen->isEmpty()) {
        setStatus(QStringLiteral("Registration save was cancelled."));
        return;
    }
    if (!sending_) sheet()->setWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    if (WriteOrderForm(*data_.record, data_.free_registration, QFile::encodeName(*chosen).toStdString()) != 0) {
        ShowMessage(this, QStringLiteral("FAILED to save order form"), QStringLiteral("FAILURE"));
        setStatus(QStringLiteral("FAILURE: Registration was note saved."));
    } else {
        setStatus(QStringLiteral("Registration was saved to file."));
        if (!sending_) offerBye();
    }
}

void SendPage::browseClicked() {
    setStatus(QStringLiteral("Opening web site ..."));
    const std::string address = BrowserAddress(data_.record->web_site.view());
    const std::string browser = RegisteredBrowser();
    platform::StartOptions options;
    options.showWindow = platform::SW_SHOWNORMAL;
    if (!browser.empty()) {
        // The address is one argument of its own: nothing in it can add commands.
        const bool started = platform::StartProgram(browser, {address}, options).started;
        setStatus(started ? QStringLiteral("Web site sent to browser.")
                          : QStringLiteral("- ERROR: Failed to open web browser -"));
        return;
    }
    // No browser registered: this desktop's own web browser.
    setStatus(platform::OpenDocument(address) ? QStringLiteral("Web site sent to browser.")
                                              : QStringLiteral("- ERROR: Failed to find a web browser -"));
}

bool SendPage::queryCancel() {
    if (!sending_) return true;
    ShowMessage(this,
                QStringLiteral("Online registration is currently being sent.  Please cancel the send or wait for it to "
                               "finish before attempting to exit."),
                QStringLiteral("Whoah!!"));
    return false;
}

void SendPage::removeViewerFile() {
    // Only the file View wrote goes, and only while it is still that file.
    if (!viewer_file_.isEmpty() && viewer_written_)
        RemoveWrittenFile(QFile::encodeName(viewer_file_).toStdString(), *viewer_written_);
    viewer_file_.clear();
    viewer_written_.reset();
}

bool SendPage::finish() {
    removeViewerFile();
    return true;
}

}  // namespace reg
