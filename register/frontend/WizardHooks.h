#pragma once
// The register program's message boxes and its save dialog go through these
// hooks, so a test can read and answer them instead of a person.

#include "register/core/FailureReport.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace reg {

struct MessageBoxRequest {
    QWidget* owner = nullptr;  // null: no owner window
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Shows a message box with an OK button and returns when it is closed.
using MessageBoxHook = std::function<void(const MessageBoxRequest&)>;

struct SaveFileRequest {
    QWidget* owner = nullptr;
    QStringList filters;      // the first one is selected
    QString initialFileName;  // offered in the name field
};

// Asks for a file to save to; nothing when the user cancels.
using SaveFileHook = std::function<std::optional<QString>(const SaveFileRequest&)>;

// Replace the hooks; an empty function brings back the real dialogs.
void SetMessageBoxHook(MessageBoxHook hook);
void SetSaveFileHook(SaveFileHook hook);

void ShowMessage(QWidget* owner, const QString& text, const QString& caption,
                 QMessageBox::Icon icon = QMessageBox::NoIcon);
std::optional<QString> AskSaveFileName(const SaveFileRequest& request);

// The registration core's failures, shown as message boxes without an owner.
class MessageBoxFailureReport : public FailureReport {
public:
    void ShowFailure(const std::string& text, const std::string& caption) override;
};

}  // namespace reg
