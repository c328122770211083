#pragma once
// The order form: the registration as a plain text file to print and mail or
// fax. It holds the card number in plain text.

#include "register/core/RegistrationRecord.h"

#include <cstdint>
#include <optional>
#include <string>

namespace reg {

// The text of the order form, every line break as CR LF.
std::string OrderFormText(const RegistrationRecord& record, std::int32_t free_registration);

// Writes the order form to `path`, creating the file readable and writable by
// its owner only, or emptying it if it exists. A link at `path` (symbolic or
// hard) is never written through: a new file takes the name in its place.
// Returns 0, or -1 when the file cannot be opened, written or closed.
int WriteOrderForm(const RegistrationRecord& record, std::int32_t free_registration, const std::string& path);

// Which file a name stood for when it was written.
struct WrittenFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Writes the order form for a viewer into a freshly created file, readable
// and writable by its owner only, that then takes the name `path`. The form
// goes into a folder others may write to (the current one), so an existing
// `path` is replaced only when it is a regular file of our own: a symbolic
// link, another user's file or anything else makes it fail, with nothing
// written through that name. Returns the file written, or nothing.
std::optional<WrittenFile> WriteFreshOrderForm(const RegistrationRecord& record, std::int32_t free_registration,
                                               const std::string& path);

// Removes `path` only while it still is the regular file `written`; a link or
// another file put in its place is left alone. True when it was removed.
bool RemoveWrittenFile(const std::string& path, const WrittenFile& written);

// Removes the viewer's order form a killed run left at `path`: only a regular
// file of ours (same owner, mode 0600, one name) that begins with the order
// form's first line. Anything else there is left alone. True when removed.
bool RemoveStaleViewerForm(const std::string& path);

}  // namespace reg
