#pragma once
// The Send page: sends the registration by mail on a worker thread, shows it
// as an order form in a text viewer, saves the order form, or opens the
// company's web site. It owns the end of the RegistrationRecord.

#include "register/core/OrderForm.h"
#include "register/frontend/RegisterWizard.h"
#include "register/transport/SendRegistrationThread.h"
#include "register/transport/SmtpSession.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace reg {

inline constexpr char kViewerFileName[] = "RegistrationForm";

class SendPage : public WizardPage {
    Q_OBJECT
public:
    explicit SendPage(WizardData& data);
    ~SendPage() override;

    void created() override;
    void activated() override;
    bool queryCancel() override;
    bool finish() override;

    // UM_SEND_DONE, UM_SEND_FAILED (from the worker) and UM_SEND_CANCEL (our own).
    void handleMessage(int message);

    // What the worker writes through; its calls from other threads reach the
    // page queued.
    SendPageReport& report();

    bool sending() const { return sending_; }
    QString statusText() const;
    int progress() const;

private:
    class Report;

    void registerClicked();
    // The password for the login the setting names, asked before each send; nothing when
    // the user cancels.
    std::optional<std::string> askPassword();
    void viewClicked();
    void saveClicked();
    void browseClicked();

    // The server's answer to the end of the mail decides how the send ends.
    void mailEnded(MailEnd end);
    void startFinishing();
    void setStatus(const QString& text);
    void fitStatus();
    void stepProgress();
    void resetAfterSend();
    // Finish reads "Bye!" and the wizard can only be finished now.
    void offerBye();
    void endSending();
    void removeViewerFile();

    std::unique_ptr<Report> report_;
    SendWorker worker_;
    SessionFinisher ending_;   // the end of a sent mail, whose answer the page awaits
    SessionFinisher closing_;  // the end of a cancelled mail, which the page no longer follows
    bool sending_ = false;
    std::uint64_t generation_ = 0;
    QString viewer_file_;  // the order form View wrote, removed when the wizard ends
    std::optional<WrittenFile> viewer_written_;  // which file that was
    std::unique_ptr<RegistrationRecord> record_;
    OutgoingServer outgoing_;  // how the mail server is reached, found with it

    QPushButton* register_;  // 2082
    QPushButton* view_;      // 2083
    QPushButton* save_;      // 2084
    QPushButton* browse_;    // 2086
    QLabel* browse_label_;   // 1021
    QLabel* status_;         // 2026
    QProgressBar* progress_; // 1020
};

}  // namespace reg
