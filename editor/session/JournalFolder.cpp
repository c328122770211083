/*
 * Keeps the folder of journals and the locks that tell live editors from ended ones. open() makes
 * or checks the folder as this user's private one, claims a lock under a fresh session name and
 * records the journal path beside it. claimLeftJournals() claims the locks of other sessions,
 * clears what ended editors left half-done and returns their readable journals that hold work,
 * each still locked. writeFileAtomically() is how a journal reaches disk, and readJournal() turns
 * a file back into a Journal through decodeJournal().
 */
#include "editor/session/JournalFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kJournalSuffix = QStringLiteral(".journal");
const QString kLockSuffix = QStringLiteral(".lock");
const QString kTempInfix = QStringLiteral(".tmp-");

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Loops because write() may take fewer bytes than asked. A call interrupted by a signal (EINTR) is
// tried again; any other failure returns false with errno still set for the caller.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// The session a file of the folder belongs to: "session-<id>".
QString sessionOf(const QString &name)
{
    // Keeps everything before the first dot, so "session-4242-00001a2b.journal.tmp-Ab12Cd" gives
    // "session-4242-00001a2b". The pid and hex digits of an id hold no dot, so a session's
    // journal, lock and temporary files all map to the same name.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

} // namespace

std::unique_ptr<JournalLock> JournalLock::claim(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_CREAT makes the lock file when no editor left one, O_NOFOLLOW refuses to open through a
    // symbolic link at that name, and 0600 keeps the file owner-only.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    // LOCK_NB makes a lock held by another process fail at once instead of waiting; this is how a
    // running editor's session is told apart.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The file may have been removed by its last holder between our open and
    // our lock; a lock on a file that is no longer there guards nothing.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0 || ::stat(name.constData(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<JournalLock>(new JournalLock(path, fd));
}

JournalLock::~JournalLock()
{
    ::close(m_fd);
}

// Unlinks while the descriptor is still locked, so a process that opened the old file fails the
// inode check in claim(). The flock itself drops only when the destructor closes m_fd.
void JournalLock::remove()
{
    ::unlink(QFile::encodeName(m_path).constData());
}

bool writeFileAtomically(const QString &path, const QByteArrayList &pieces, QString *error)
{
    const auto fail = [error](const QString &what, int code) {
        if (error)
            *error = what + QStringLiteral(": ") + systemError(code);
        return false;
    };
    // mkostemp overwrites the six X's in place, so after the call temp holds the real name that
    // the later unlink and rename use.
    QByteArray temp = QFile::encodeName(path + kTempInfix + QStringLiteral("XXXXXX"));
    // mkostemp makes the file owner-only (0600).
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot create a file in %1").arg(QFileInfo(path).path()), errno);
    for (const QByteArray &piece : pieces) {
        if (!writeAll(fd, piece.constData(), piece.size())) {
            const int code = errno;
            ::close(fd);
            ::unlink(temp.constData());
            return fail(QStringLiteral("cannot write %1").arg(path), code);
        }
    }
    // The data must be on disk before the rename, or a crash could leave the target name on an
    // empty or partial file. A failing close counts as a failed write too.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(QStringLiteral("cannot write %1").arg(path), code);
    }
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(QStringLiteral("cannot replace %1").arg(path), code);
    }
    // The rename itself is on disk only once the folder is.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::optional<Journal> readJournal(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // A read error after a successful open is reported as such instead of being passed to
    // decodeJournal as a malformed journal.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return decodeJournal(bytes, error);
}

// The journal goes before the lock file, so an editor that later claims a new lock under this
// session name finds no journal to take.
void LeftJournal::discard()
{
    QFile::remove(path);
    if (lock)
        lock->remove();
}

QString JournalFolder::fallbackPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || QDir::isRelativePath(runtime))
        return QString();
    return runtime + QStringLiteral("/scrivel3");
}

QString JournalFolder::defaultPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME counts as unset, as for every XDG base folder.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/scrivel3");
}

JournalFolder::JournalFolder(QString path) : m_path(std::move(path)) {}

namespace {

// Opens the folder itself, never a link in its place, and checks that it is
// this user's. Returns the descriptor, or -1 with the reason.
int openOwnFolder(const QString &path, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            *why = QStringLiteral("%1 is a symbolic link").arg(path);
        else
            *why = QStringLiteral("cannot open %1: %2").arg(path, systemError(code));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        *why = QStringLiteral("%1 belongs to another user").arg(path);
        return -1;
    }
    return fd;
}

} // namespace

bool JournalFolder::existsPrivate() const
{
    QString why;
    const int fd = openOwnFolder(m_path, &why);
    if (fd < 0)
        return false;
    struct stat st {};
    // Any group or other permission bit (mask 077) makes the folder not private: 0700 passes, 0750
    // does not.
    const bool ok = ::fstat(fd, &st) == 0 && (st.st_mode & 077) == 0;
    ::close(fd);
    return ok;
}

bool JournalFolder::open(QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray name = QFile::encodeName(m_path);
    const QString parent = QFileInfo(m_path).path();
    if (!QDir().mkpath(parent))
        return fail(QStringLiteral("cannot create %1").arg(parent));
    // Nothing is made inside another user's folder either.
    struct stat up {};
    // Refused only when the parent belongs to neither this user nor root and the folder does not
    // exist yet. An existing folder goes on to openOwnFolder's ownership check, and a failing stat
    // skips this test.
    if (::stat(QFile::encodeName(parent).constData(), &up) == 0 && up.st_uid != ::geteuid() && up.st_uid != 0 &&
        ::access(name.constData(), F_OK) != 0)
        return fail(QStringLiteral("%1 belongs to another user").arg(parent));
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("cannot create %1: %2").arg(m_path, systemError(errno)));
    QString why;
    const int fd = openOwnFolder(m_path, &why);
    if (fd < 0)
        return fail(why);
    // Owner-only, also when the folder was there before; it is ours.
    struct stat st {};
    // fchmod runs only when some 077 bit is set, and on the descriptor, so it changes the very
    // folder that passed the ownership check.
    if (::fstat(fd, &st) != 0 || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
        const int code = errno;
        ::close(fd);
        return fail(QStringLiteral("cannot make %1 private: %2").arg(m_path, systemError(code)));
    }
    ::close(fd);
    // pid 4242 and random value 0x1a2b give "session-4242-00001a2b", the hex padded to 8 digits;
    // the random part makes a name from a reused pid unlikely to repeat.
    const QString id = QStringLiteral("session-%1-%2")
                           .arg(::getpid())
                           .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // The journal path is set only after the lock is held, so ownJournal() is filled only for a
    // session this process has locked.
    m_own = JournalLock::claim(m_path + QLatin1Char('/') + id + kLockSuffix);
    if (!m_own) {
        if (error)
            *error = QStringLiteral("cannot lock a journal in %1").arg(m_path);
        return false;
    }
    m_ownJournal = m_path + QLatin1Char('/') + id + kJournalSuffix;
    return true;
}

std::vector<LeftJournal> JournalFolder::claimLeftJournals(std::vector<KeptAsideJournal> *keptAside) const
{
    std::vector<LeftJournal> left;
    const QDir dir(m_path);
    // Empty when open() did not succeed; then no session is skipped as this process's own.
    const QString own = m_own ? sessionOf(QFileInfo(m_own->path()).fileName()) : QString();

    // Every session of the folder but ours, whether it left a journal, a
    // lock or only a temporary file from a write cut short.
    QStringList sessions;
    for (const QString &name : dir.entryList({QStringLiteral("session-*")}, QDir::Files | QDir::Hidden)) {
        // These are journals kept aside earlier; skipping them means they are never read or
        // renamed again.
        if (name.contains(QStringLiteral(".unreadable-")))
            continue;
        const QString s = sessionOf(name);
        if (s != own && !sessions.contains(s))
            sessions << s;
    }

    for (const QString &s : sessions) {
        std::unique_ptr<JournalLock> lock = JournalLock::claim(dir.filePath(s + kLockSuffix));
        if (!lock)
            continue; // a running editor's
        // A write cut short left its temporary file; the journal itself is whole.
        for (const QString &temp : dir.entryList({s + kJournalSuffix + kTempInfix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(temp));

        LeftJournal j;
        j.path = dir.filePath(s + kJournalSuffix);
        // A session with no journal leaves only its lock file, which is removed while held; the
        // lock drops when lock leaves scope at the end of this turn.
        if (!QFileInfo::exists(j.path)) {
            lock->remove();
            continue;
        }
        QString why;
        std::optional<Journal> journal = readJournal(j.path, &why);
        if (!journal) {
            // Taken before the rename, so keptAside reports when the journal was last written
            // rather than when it was set aside.
            const QDateTime written = QFileInfo(j.path).lastModified();
            const QString aside = j.path + QStringLiteral(".unreadable-") +
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            // The lock file is removed only when the rename works; otherwise the journal keeps its
            // name, the lock is released at the end of this turn, and a later call meets it again.
            if (QFile::rename(j.path, aside)) {
                if (keptAside)
                    keptAside->push_back({aside, written});
                lock->remove();
            }
            continue;
        }
        if (!journal->holdsWork()) {
            QFile::remove(j.path);
            lock->remove();
            continue;
        }
        // The lock moves into the result, so the session stays claimed by this process until the
        // LeftJournal is discarded or destroyed.
        j.lock = std::move(lock);
        j.journal = std::move(*journal);
        left.push_back(std::move(j));
    }
    std::sort(left.begin(), left.end(),
              [](const LeftJournal &a, const LeftJournal &b) { return a.journal.saved > b.journal.saved; });
    return left;
}
