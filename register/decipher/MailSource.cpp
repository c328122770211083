/*
 * Reads mails from local storage into MailItem, either as one file per mail (a Maildir's cur/ and
 * new/, or a given list of paths) or as one mbox file split at its "From " lines. Both kinds read
 * through LineReader, which pulls a file descriptor in fixed chunks and hands out lines, and
 * AppendLine, which stores every line with a bare LF. Each Next clears the item first. A mail that
 * cannot be read or exceeds kMailSizeLimit still comes back as an item with `problem` set, and
 * Next returns true, so the caller can report it and carry on.
 */
#include "register/decipher/MailSource.h"

#include "register/decipher/MailText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace decipher {

namespace {

// Reads errno as it stands, so it must be called before anything else can change errno.
std::string SystemError() { return std::strerror(errno); }

// Closes its descriptor when destroyed; copying is deleted so only one owner ever closes it, and a
// negative value means nothing to close.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Appends `line` (without its line end) and an LF to `out`.
void AppendLine(std::string& out, std::string_view line) {
    // Removing the CR here is what turns CR LF into LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.append(line);
    out += '\n';
}

// Reads lines through one fixed buffer.
class LineReader {
public:
    // 256 KiB.
    static constexpr std::size_t kBufferSize = 256 * 1024;
    // `size`: the buffer, at least one byte; a small file needs no more than itself.
    explicit LineReader(int fd, std::size_t size = kBufferSize)
        : fd_(fd), size_(std::max<std::size_t>(size, 1)), buffer_(new char[size_]) {}

    // The next line without its LF, cut at `limit` bytes (then `overlong` is
    // set); false at the end of the file or on a read error. `line` stays
    // valid until the next call: it points into the buffer when the line
    // lies whole in it, else into a copy the reader keeps.
    bool ReadLine(std::string_view& line, std::size_t limit, bool& overlong) {
        // A line found whole in the buffer is returned in place. One that runs past the end of the
        // buffer is gathered in long_ across refills. For example, with "abc" left at the end of
        // the buffer and "de\n" read next, the first pass stores "abc" and the second adds "de"
        // and returns "abcde".
        overlong = false;
        bool any = false;
        bool pieces = false;
        for (;;) {
            // At end of file, an unterminated last line is still returned (any is true); after a
            // final LF nothing is left, so the next call returns false.
            if (begin_ == end_ && !Fill()) {
                line = pieces ? std::string_view(long_) : std::string_view();
                return any;
            }
            any = true;
            const char* start = buffer_.get() + begin_;
            const char* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
            const std::size_t length = newline ? static_cast<std::size_t>(newline - start) : end_ - begin_;
            // Steps past the LF as well, so the next call starts on the following line.
            begin_ += length + (newline ? 1 : 0);
            if (newline && !pieces) {
                overlong = length > limit;
                line = overlong ? std::string_view() : std::string_view(start, length);
                return true;
            }
            // long_ is cleared only when a new spanning line begins, so the line given by the
            // previous call stays valid until now.
            if (!pieces) long_.clear();
            pieces = true;
            if (long_.size() + length <= limit) {
                long_.append(start, length);
            } else {
                overlong = true;
            }
            if (newline) {
                line = long_;
                return true;
            }
        }
    }
    bool failed() const { return failed_; }

private:
    // Retries a read cut short by a signal. A result of 0 is the end of the file; a negative
    // result also marks the reader failed. Refilling overwrites the buffer, which is why a
    // returned line lasts only until the next call.
    bool Fill() {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer_.get(), size_);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                failed_ = got < 0;
                return false;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
            return true;
        }
    }
    int fd_;
    std::size_t size_;
    std::unique_ptr<char[]> buffer_;
    std::string long_;  // a line that spans two reads
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool failed_ = false;
};

// A whole file of one mail, CR LF turned into LF.
bool ReadMailFile(const std::string& path, MailItem& item) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        item.problem = "cannot be read: " + SystemError();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        item.problem = "is not a file";
        return false;
    }
    item.storeDate = IsoDateFromTime(info.st_mtim.tv_sec);
    if (static_cast<unsigned long long>(info.st_size) > kMailSizeLimit) {
        item.problem = "is larger than " + std::to_string(kMailSizeLimit / (1024 * 1024)) + " MB; skipped";
        return false;
    }
    // A buffer of the file size plus one byte takes a small file in one read, and the next read
    // reports the end.
    LineReader reader(fd.get(), std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, LineReader::kBufferSize));
    std::string_view line;
    bool overlong = false;
    while (reader.ReadLine(line, kMailSizeLimit, overlong)) {
        // The size is checked again as lines come in, because the file may have grown since fstat.
        if (item.bytes.size() + line.size() > kMailSizeLimit) {
            item.problem = "is larger than " + std::to_string(kMailSizeLimit / (1024 * 1024)) + " MB; skipped";
            return false;
        }
        AppendLine(item.bytes, line);
    }
    if (reader.failed()) {
        item.problem = "cannot be read: " + SystemError();
        return false;
    }
    return true;
}

// Resets everything Next fills in, so an item reused from call to call carries nothing over.
void Clear(MailItem& item) {
    item.bytes.clear();
    item.source.clear();
    item.storeDate.reset();
    item.problem.clear();
    item.imapUid = 0;
}

// Hands out the paths in the order given; a file that fails to read still yields an item, with its
// problem set.
class MailFiles : public MailSource {
public:
    explicit MailFiles(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    bool Next(MailItem& item) override {
        if (next_ >= paths_.size()) return false;
        Clear(item);
        item.source = paths_[next_++];
        ReadMailFile(item.source, item);
        return true;
    }

private:
    std::vector<std::string> paths_;
    std::size_t next_ = 0;
};

class Mbox : public MailSource {
public:
    // fd_ owns the descriptor and closes it; reader_ reads the same descriptor.
    Mbox(std::string path, int fd, MboxFormat format) : path_(std::move(path)), fd_(fd), reader_(fd), format_(format) {}

    bool Next(MailItem& item) override {
        Clear(item);
        // Only the first call reads a line here; on later calls line_ already holds the "From "
        // line that ended the previous mail.
        if (!started_) {
            started_ = true;
            if (!reader_.ReadLine(line_, kMailSizeLimit, overlong_)) return Failed(item);
            ++lineNumber_;
        } else if (atEnd_) {
            return false;
        }
        // The source names the mail's first line, for example "box:1" for the first mail of a file
        // named box.
        item.source = path_ + ":" + std::to_string(lineNumber_);
        if (!line_.starts_with("From ")) {
            item.problem = "does not begin with a \"From \" line: not an mbox";
            // Read on to the next separator, so the rest of the file still counts.
        } else {
            item.storeDate = IsoDateFromMboxSeparator(line_.substr(5));
        }
        const bool separatorLine = line_.starts_with("From ");
        // When the file does not start with a separator, its first line is kept as mail text.
        if (!separatorLine) AppendLine(item.bytes, line_);
        bool previousEmpty = false;
        bool tooLarge = false;
        for (;;) {
            if (!reader_.ReadLine(line_, kMailSizeLimit, overlong_)) {
                atEnd_ = true;
                break;
            }
            ++lineNumber_;
            std::string_view line = line_;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // A "From " line separates mails only after an empty line; that empty line has already
            // been appended and is removed below.
            if (previousEmpty && line.starts_with("From ")) break;
            previousEmpty = line.empty();
            // mboxo removes the quote only from ">From ", while mboxrd removes one '>' from any
            // run of them before "From ": ">>From x" becomes ">From x" in mboxrd and stays as it
            // is in mboxo.
            if (!line.empty() && line.front() == '>') {
                const std::size_t quotes = line.find_first_not_of('>');
                if (quotes != std::string_view::npos && line.substr(quotes).starts_with("From ") &&
                    (quotes == 1 || format_ == MboxFormat::Mboxrd)) {
                    line.remove_prefix(1);
                }
            }
            // Once a mail is too large, its remaining lines are read but not kept, so that the
            // next separator is still found; the +1 counts the LF.
            if (tooLarge || overlong_ || item.bytes.size() + line.size() + 1 > kMailSizeLimit) {
                tooLarge = true;
                continue;
            }
            AppendLine(item.bytes, line);
        }
        if (reader_.failed()) return Failed(item);
        // The empty line before the next From line belongs to the mbox.
        if (item.bytes.size() >= 2 && item.bytes.ends_with("\n\n")) item.bytes.pop_back();
        if (tooLarge) {
            item.problem = "is larger than " + std::to_string(kMailSizeLimit / (1024 * 1024)) + " MB; skipped";
            item.bytes.clear();
        }
        return true;
    }

private:
    // Sets atEnd_ so that the following call returns false. A read error becomes one last item
    // with its problem set.
    bool Failed(MailItem& item) {
        atEnd_ = true;
        if (!reader_.failed()) return false;  // an empty file holds no mail
        item.source = path_ + ":" + std::to_string(lineNumber_);
        item.problem = "cannot be read: " + SystemError();
        return true;
    }
    std::string path_;
    FileDescriptor fd_;
    LineReader reader_;
    MboxFormat format_;
    // Kept across calls to Next, which is sound only because no read happens between the end of
    // one mail and the start of the next.
    std::string_view line_;  // the line last read, in the reader's buffer
    bool overlong_ = false;
    bool started_ = false;
    bool atEnd_ = false;
    std::size_t lineNumber_ = 0;
};

}  // namespace

// Only lists names; each file is opened when Next reaches it. Either folder may be missing, but
// not both. Names starting with a dot are skipped.
std::unique_ptr<MailSource> OpenMaildir(const std::string& dir, std::string& error) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    bool anyFolder = false;
    for (const char* sub : {"cur", "new"}) {
        std::error_code ec;
        const fs::path folder = fs::path(dir) / sub;
        if (!fs::is_directory(folder, ec)) continue;
        anyFolder = true;
        // If the iterator cannot be opened, ec is set, the loop does not run, and the error is
        // reported below.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name.front() == '.') continue;
            paths.push_back(it->path().string());
        }
        if (ec) {
            error = folder.string() + ": " + ec.message();
            return nullptr;
        }
    }
    if (!anyFolder) {
        error = dir + " is not a Maildir (it has neither cur/ nor new/)";
        return nullptr;
    }
    // Maildir names begin with the delivery time: name order is arrival order.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        // Sorting compares file names alone, so mails from cur/ and new/ are interleaved by name
        // rather than grouped by folder.
        return fs::path(a).filename() < fs::path(b).filename();
    });
    return std::make_unique<MailFiles>(std::move(paths));
}

std::unique_ptr<MailSource> OpenMbox(const std::string& path, MboxFormat format, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + SystemError();
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = path + " is a folder, not an mbox file";
        return nullptr;
    }
    // The Mbox takes over the descriptor and closes it.
    return std::make_unique<Mbox>(path, fd, format);
}

// The paths are not checked here; a missing or unreadable file shows up as a problem when Next
// reaches it.
std::unique_ptr<MailSource> OpenMailFiles(std::vector<std::string> paths) {
    return std::make_unique<MailFiles>(std::move(paths));
}

}  // namespace decipher
