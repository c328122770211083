/*
 * Lets the program's message boxes and save dialog be answered by a hook instead of a real Qt
 * dialog. Each hook is a function-local static, built on first use. The Set functions overwrite
 * it, and while it holds an empty function, ShowMessage and AskSaveFileName fall back to
 * RealMessageBox and RealSaveDialog. MessageBoxFailureReport sends the core's failures down the
 * same path, so a message-box hook sees those too.
 */
#include "register/frontend/WizardHooks.h"

#include <QFileDialog>

namespace reg {

namespace {

MessageBoxHook& MessageHook() {
    static MessageBoxHook hook;
    return hook;
}

SaveFileHook& SaveHook() {
    static SaveFileHook hook;
    return hook;
}

void RealMessageBox(const MessageBoxRequest& request) {
    QMessageBox box(request.icon, request.caption, request.text, QMessageBox::Ok, request.owner);
    box.exec();
}

std::optional<QString> RealSaveDialog(const SaveFileRequest& request) {
    QFileDialog dialog(request.owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.filters);
    // front() needs a non-empty list, so a filter is selected only when one was given.
    if (!request.filters.isEmpty()) dialog.selectNameFilter(request.filters.front());
    dialog.selectFile(request.initialFileName);
    // QFileDialog asks before an existing file is overwritten unless told otherwise.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { MessageHook() = std::move(hook); }
void SetSaveFileHook(SaveFileHook hook) { SaveHook() = std::move(hook); }

void ShowMessage(QWidget* owner, const QString& text, const QString& caption, QMessageBox::Icon icon) {
    const MessageBoxRequest request{owner, text, caption, icon};
    if (MessageHook())
        MessageHook()(request);
    else
        RealMessageBox(request);
}

std::optional<QString> AskSaveFileName(const SaveFileRequest& request) {
    return SaveHook() ? SaveHook()(request) : RealSaveDialog(request);
}

// The core's texts are in the locale's 8-bit encoding, so they are decoded with fromLocal8Bit.
void MessageBoxFailureReport::ShowFailure(const std::string& text, const std::string& caption) {
    ShowMessage(nullptr, QString::fromLocal8Bit(text.c_str()), QString::fromLocal8Bit(caption.c_str()));
}

}  // namespace reg
