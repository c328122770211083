/*
 * Builds the order form text from a RegistrationRecord and writes it to disk, readable and
 * writable by its owner only, without writing through a link at the target name. OrderFormText
 * assembles the CR LF lines. WriteOrderForm writes at the name in place, and falls back to
 * ReplaceWithNewFile when the name is a symbolic or hard link; that function writes a temporary
 * file and renames it over the name. WriteFreshOrderForm always takes that temporary-file path and
 * returns the new file's device and inode. RemoveWrittenFile compares those before it unlinks, so
 * a file swapped in under the name is left alone; RemoveStaleViewerForm runs the same check once
 * the file passes its own tests.
 */
#include "register/core/OrderForm.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reg {

namespace {

// CR LF on both sides puts each section title on its own line, between two rule lines.
constexpr char kSeparator[] = "\r\n=======================================\r\n";

void Section(std::string& text, const char* title) {
    text += kSeparator;
    text += title;
    text += kSeparator;
}

// `label` `value` CR LF, only when the value is set.
void OptionalLine(std::string& text, std::string_view label, std::string_view value) {
    // An unset field leaves no empty line behind.
    if (value.empty()) return;
    text += label;
    text += value;
    text += "\r\n";
}

// Unlike OptionalLine, this writes the label even when the value is empty; `end` lets a caller
// follow the line with a blank one.
void Line(std::string& text, std::string_view label, std::string_view value, std::string_view end = "\r\n") {
    text += label;
    text += value;
    text += end;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than asked, so the loop resumes at `done`; an interrupted
        // call is retried.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string OrderFormText(const RegistrationRecord& r, std::int32_t free_registration) {
    std::string text = "MAIL ORDER FORM TO:\r\n";
    OptionalLine(text, "", r.company);
    OptionalLine(text, "ATTN: ", r.contact);
    OptionalLine(text, "", r.company_address1);
    OptionalLine(text, "", r.company_address2);
    OptionalLine(text, "", r.company_address3);
    // The label starts with CR LF, so the blank line before the fax block appears only when a fax
    // number is set.
    OptionalLine(text, "\r\nOR FAX TO:\r\n", r.company_fax);
    OptionalLine(text, "\r\nYou can contact us via email at ", r.recipient_email);

    Section(text, "Product Order Form");
    Line(text, "Product: ", r.product);
    Line(text, "Version: ", r.version, "\r\n\r\n");
    Line(text, "Name: ", r.user_name);
    Line(text, "Email: ", r.user_email);
    Line(text, "Address: ", r.user_address1);
    OptionalLine(text, "Address: ", r.user_address2);
    Line(text, "Address: ", r.user_city_state_zip);
    Line(text, "Day Phone: ", r.user_day_phone);
    Line(text, "Evening Phone: ", r.user_evening_phone);
    Line(text, "Fax: ", r.user_fax);

    // The questionnaire section is written only when the record's questions flag is nonzero.
    if (r.questions_enabled != 0) {
        Section(text, "Answers to Questionaire");
        Line(text, "How did you hear about our product?\r\n", r.answer_heard, "\r\n\r\n");
        Line(text, "Where did you purchase our product?\r\n", r.answer_purchased, "\r\n\r\n");
        Line(text, "Where will this product be used?\r\n", r.answer_used_at, "\r\n\r\n");
        Line(text, "What operating system will this product run on?\r\n", r.answer_os, "\r\n\r\n");
    }

    // A free registration leaves out the whole card section.
    if (!free_registration) {
        Section(text, "Credit Card Information");
        Line(text, "Credit Card: ", r.card_type);
        Line(text, "Credit Card #: ", r.card_number);
        Line(text, "Expiration Date: ", r.card_expiry);
        Line(text, "Name on Card: ", r.card_name);
    }
    return text;
}

// The form in a new file beside `path` (created exclusively, mode 0600) that
// then takes the name itself: a link at the name is replaced, never followed.
static bool ReplaceWithNewFile(const std::string& path, const std::string& text, struct stat* created) {
    // mkostemp fills in the six X's and creates the file with mode 0600. The file sits in the same
    // directory, so rename replaces the name in one step.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The new file's identity is taken before the rename, for WriteFreshOrderForm to return.
    const bool written = ::fstat(fd, created) == 0 && WriteAll(fd, text);
    const bool closed = ::close(fd) == 0;
    // On any failure the temporary file is removed and the name stays as it was.
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

int WriteOrderForm(const RegistrationRecord& record, std::int32_t free_registration, const std::string& path) {
    const std::string text = OrderFormText(record, free_registration);
    struct stat created {};
    // O_NOFOLLOW: a symbolic link at the name is not written through. O_NONBLOCK:
    // a pipe nobody reads does not hold the page.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP means the last part of the name is a symbolic link, so the form
        // goes into a new file instead.
        if (errno == ELOOP) return ReplaceWithNewFile(path, text, &created) ? 0 : -1;
        return -1;
    }
    struct stat st {};
    // A file that is not regular is written as opened, without the link check or truncation.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A second name of another file (a hard link) is a link as well.
        if (st.st_nlink > 1) {
            ::close(fd);
            return ReplaceWithNewFile(path, text, &created) ? 0 : -1;
        }
        // An existing file keeps its old mode otherwise; the card number must
        // not stay readable by others.
        if ((st.st_mode & 077) != 0) ::fchmod(fd, S_IRUSR | S_IWUSR);
        // Emptying happens here rather than through O_TRUNC at open, so a hard-linked file is
        // checked before its contents are lost.
        if (::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return -1;
        }
    }
    const bool written = WriteAll(fd, text);
    const bool closed = ::close(fd) == 0;
    // A failed close counts as failure, because write errors can surface only at close.
    return written && closed ? 0 : -1;
}

std::optional<WrittenFile> WriteFreshOrderForm(const RegistrationRecord& record, std::int32_t free_registration,
                                               const std::string& path) {
    struct stat existing {};
    // lstat sees a symbolic link as itself, so a link fails the regular-file test. A file owned by
    // another effective user is refused as well.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode) || existing.st_uid != ::geteuid()) return std::nullopt;
    } else if (errno != ENOENT) {
        return std::nullopt;
    }
    struct stat created {};
    if (!ReplaceWithNewFile(path, OrderFormText(record, free_registration), &created)) return std::nullopt;
    return WrittenFile{static_cast<std::uint64_t>(created.st_dev), static_cast<std::uint64_t>(created.st_ino)};
}

bool RemoveWrittenFile(const std::string& path, const WrittenFile& written) {
    struct stat now {};
    // lstat again, so a symbolic link now at the name is not followed to its target.
    if (::lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return false;
    if (static_cast<std::uint64_t>(now.st_dev) != written.device || static_cast<std::uint64_t>(now.st_ino) != written.inode)
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool RemoveStaleViewerForm(const std::string& path) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    // These are the traits of a file from ReplaceWithNewFile. The 07777 mask also catches setuid,
    // setgid and sticky bits, so mode 0644 or 04600 fails.
    if (named.st_uid != ::geteuid() || (named.st_mode & 07777) != (S_IRUSR | S_IWUSR) || named.st_nlink != 1)
        return false;
    // O_NOFOLLOW keeps the name from turning into a link between the lstat and the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    static constexpr std::string_view kFirstLine = "MAIL ORDER FORM TO:\r\n";
    // The buffer is exactly the 21 bytes of the first line.
    char head[kFirstLine.size()];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error stops the read; a shorter head then fails the comparison.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    struct stat opened {};
    // fstat on the open descriptor confirms that the bytes just read came from the file lstat saw.
    const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    ::close(fd);
    if (!same || std::string_view(head, got) != kFirstLine) return false;
    // The removal checks the identity at the name once more before it unlinks.
    return RemoveWrittenFile(path, WrittenFile{static_cast<std::uint64_t>(named.st_dev),
                                               static_cast<std::uint64_t>(named.st_ino)});
}

}  // namespace reg
