#include "editor/text/FileBytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString notAFileReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return QCoreApplication::translate("FileBytes", "It is a folder, not a file.");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate("FileBytes", "It is a device, not a file.");
    if (S_ISFIFO(mode))
        return QCoreApplication::translate("FileBytes", "It is a pipe, not a file.");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate("FileBytes", "It is a socket, not a file.");
    return QCoreApplication::translate("FileBytes", "It is not an ordinary file.");
}

// Closes the descriptor when the scope ends, unless it was closed already.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    // Closing is where some file systems report a failed write.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

FileRead failedRead(FileRead::Status status, const QString &reason)
{
    FileRead r;
    r.status = status;
    r.reason = reason;
    return r;
}

bool fail(QString *error, int err)
{
    if (error)
        *error = systemReason(err);
    return false;
}

bool writeAll(int fd, const QByteArray &bytes, int *err)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(std::min<qint64>(left, qint64(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Overwrites the file where it is: its links, owner, group and permissions
// stay as they are.
bool writeInPlace(const QByteArray &name, const QByteArray &bytes, bool ordinary, QString *error, int create = 0)
{
    Descriptor fd(::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | create, 0666));
    if (fd.get() < 0)
        return fail(error, errno);
    if (ordinary && !bytes.isEmpty()) {
        // Room for the new content first: a full disk then leaves the old
        // content whole. Not every file system can reserve room.
        const int r = ::posix_fallocate(fd.get(), 0, off_t(bytes.size()));
        if (r != 0 && r != EOPNOTSUPP && r != EINVAL)
            return fail(error, r);
    }
    int err = 0;
    if (!writeAll(fd.get(), bytes, &err))
        return fail(error, err);
    if (ordinary && (::ftruncate(fd.get(), off_t(bytes.size())) != 0 || ::fsync(fd.get()) != 0))
        return fail(error, errno);
    if (!fd.close())
        return fail(error, errno);
    return true;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

FileRead readFileBytes(const QString &path, qint64 limit)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        const int err = errno;
        FileRead r = failedRead(FileRead::Status::CannotOpen, systemReason(err));
        r.missing = err == ENOENT;
        return r;
    }
    // Opening a device, a pipe or a socket may wait, or change something.
    if (!S_ISREG(st.st_mode))
        return failedRead(FileRead::Status::NotAFile, notAFileReason(st.st_mode));
    // Should the path become a pipe between the look and the open, opening
    // without blocking does not wait for a writer; the second look refuses it.
    Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return failedRead(FileRead::Status::CannotOpen, systemReason(errno));
    if (::fstat(fd.get(), &st) != 0)
        return failedRead(FileRead::Status::ReadFailed, systemReason(errno));
    if (!S_ISREG(st.st_mode))
        return failedRead(FileRead::Status::NotAFile, notAFileReason(st.st_mode));
    if (st.st_size > limit)
        return failedRead(FileRead::Status::TooLarge, QString());

    // Files of the system's own (under /proc, say) report no size or a wrong
    // one: read on until the end, but never past the limit.
    FileRead r;
    qint64 got = 0;
    r.bytes.resize(qsizetype(std::min<qint64>(limit + 1, qint64(st.st_size) + 1)));
    for (;;) {
        if (got == r.bytes.size()) {
            if (got > limit)
                break;
            r.bytes.resize(qsizetype(std::min<qint64>(limit + 1, std::max<qint64>(got * 2, 64 * 1024))));
        }
        const ssize_t n = ::read(fd.get(), r.bytes.data() + got, size_t(r.bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failedRead(FileRead::Status::ReadFailed, systemReason(errno));
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > limit)
        return failedRead(FileRead::Status::TooLarge, QString());
    r.bytes.truncate(qsizetype(got));
    r.status = FileRead::Status::Read;
    return r;
}

bool writeFileBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    // Through a symbolic link it is the file it names that gets the content.
    QString target = path;
    const QFileInfo info(path);
    bool dangling = false;
    if (info.isSymLink()) {
        target = info.canonicalFilePath();
        dangling = target.isEmpty();
        if (dangling)
            target = path;
    }
    const QByteArray name = QFile::encodeName(target);
    struct stat st {};
    const bool exists = ::stat(name.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        return fail(error, errno);
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return fail(error, EISDIR);
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            if (error)
                *error = notAFileReason(st.st_mode);
            return false;
        }
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return writeInPlace(name, bytes, false, error);
        // A file this user may not write is not replaced behind its back.
        if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
            return fail(error, errno);
        if (st.st_nlink > 1)
            return writeInPlace(name, bytes, true, error);
    } else if (dangling) {
        // Replacing would put a file where the link is; the link makes its file.
        return writeInPlace(name, bytes, true, error, O_CREAT);
    }

    // The new content goes into a file beside the old one and replaces it
    // only once it is completely on disk.
    const QFileInfo targetInfo(target);
    QByteArray temp = QFile::encodeName(targetInfo.absolutePath()) + "/." +
                      QFile::encodeName(targetInfo.fileName()).left(200) + ".XXXXXX";
    Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        // A folder this user may not write: the file itself may still be writable.
        if (exists)
            return writeInPlace(name, bytes, true, error);
        return fail(error, err);
    }
    bool done = false; // renamed into place, or already removed
    struct RemoveUnlessCommitted
    {
        const QByteArray &temp;
        const bool &done;
        ~RemoveUnlessCommitted()
        {
            if (!done)
                ::unlink(temp.constData());
        }
    } cleanup{temp, done};

    if (exists) {
        // Owner and group as before where this user may set them; where not,
        // replacing would hand the file over, so it is written in place.
        if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0)
            (void)::fchown(fd.get(), uid_t(-1), st.st_gid);
        struct stat made {};
        if (::fstat(fd.get(), &made) != 0 || made.st_uid != st.st_uid || made.st_gid != st.st_gid) {
            fd.close();
            ::unlink(temp.constData());
            done = true;
            return writeInPlace(name, bytes, true, error);
        }
        if (::fchmod(fd.get(), st.st_mode & 07777) != 0)
            return fail(error, errno);
    } else if (::fchmod(fd.get(), 0666 & ~currentUmask()) != 0) {
        return fail(error, errno);
    }
    int err = 0;
    if (!writeAll(fd.get(), bytes, &err))
        return fail(error, err);
    if (::fsync(fd.get()) != 0)
        return fail(error, errno);
    if (!fd.close())
        return fail(error, errno);
    if (::rename(temp.constData(), name.constData()) != 0)
        return fail(error, errno);
    done = true;
    return true;
}
