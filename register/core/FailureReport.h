#pragma once
// How the registration core tells the user about a failure: the window layer
// shows each report as a message box with an OK button.

#include <string>

namespace reg {

class FailureReport {
public:
    virtual ~FailureReport() = default;
    virtual void ShowFailure(const std::string& text, const std::string& caption) = 0;
};

}  // namespace reg
