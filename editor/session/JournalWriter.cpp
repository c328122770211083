/*
 * Runs one background thread that turns window events into the journal file. post() merges each
 * request into the single pending one under the mutex; run() takes it, apply() brings each
 * window's PartState up to date (file event first, then text), and write() builds a Journal from
 * the kept parts and writes, skips or deletes the file. finish() stops posting and waits until the
 * writer is idle; the destructor stops the thread and joins it.
 */
#include "editor/session/JournalWriter.h"

#include "editor/session/JournalFolder.h"

#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <sys/stat.h>

namespace {

bool hasFileEvent(const JournalRequest::Part &p)
{
    return p.openedBytes || p.fileText || p.restoredStamp;
}

qint64 mtimeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Nanoseconds since the epoch, so 2 s and 5 ns give 2000000005; 0 when the file cannot be
    // stat'ed.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

JournalWriter::JournalWriter(QString path, Encode encode, Report report)
    : m_path(std::move(path)), m_encode(std::move(encode)), m_report(std::move(report)), m_thread([this] { run(); })
{
}

JournalWriter::~JournalWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void JournalWriter::merge(JournalRequest::Part &older, JournalRequest::Part newer)
{
    // A file event says what the text was at that moment: what came before
    // it no longer counts.
    if (hasFileEvent(newer)) {
        older = std::move(newer);
        return;
    }
    if (newer.what == JournalRequest::Part::Text::Keep)
        return;
    // The newer text replaces the older one, but older's file-event fields stay, so a pending Open
    // followed by an edit still sets the baseline before the edited text is compared.
    older.what = newer.what;
    older.text = std::move(newer.text);
    older.file = std::move(newer.file);
    older.title = std::move(newer.title);
    older.breaks = std::move(newer.breaks);
}

void JournalWriter::post(JournalRequest request)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        if (m_pending) {
            merge(m_pending->script, std::move(request.script));
            merge(m_pending->note, std::move(request.note));
            merge(m_pending->page, std::move(request.page));
            // The files to remove add up, so none from a merged, earlier request is lost.
            m_pending->removeAfter += request.removeAfter;
        } else {
            m_pending = std::move(request);
        }
    }
    m_wake.notify_all();
}

void JournalWriter::finish(JournalRequest request)
{
    post(std::move(request));
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // With m_stopping set, run() handles what is pending, then finds nothing and returns, so this
    // returns once the last write is done.
    waitIdle();
}

void JournalWriter::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_pending && !m_busy; });
}

bool JournalWriter::journalOnDisk() const
{
    std::lock_guard lock(m_mutex);
    return m_onDisk;
}

QString JournalWriter::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void JournalWriter::apply(PartState &state, JournalRequest::Part &p) const
{
    if (p.openedBytes) {
        state.baseline = fileDigest(*p.openedBytes);
        state.hasBaseline = true;
        state.disk = {p.openedBytes->size(), mtimeOf(p.stampPath), state.baseline};
        state.kept = JournalPart{};
    } else if (p.fileText) {
        state.baseline = fileDigest(m_encode(*p.fileText));
        state.hasBaseline = true;
        state.disk = p.stampPath.isEmpty() ? DiskStamp{} : stampOfFile(p.stampPath);
        state.kept = JournalPart{};
    } else if (p.restoredStamp) {
        // What the file held is not known here: any text is work.
        state.baseline.clear();
        state.hasBaseline = false;
        state.disk = *p.restoredStamp;
    }
    switch (p.what) {
    case JournalRequest::Part::Text::Keep:
        break;
    case JournalRequest::Part::Text::None:
        state.kept = JournalPart{};
        break;
    case JournalRequest::Part::Text::Given:
        // Empty text, or text whose encoded bytes have the baseline's digest, is not work, so the
        // window's part is dropped.
        if (p.text.isEmpty() || (state.hasBaseline && fileDigest(m_encode(p.text)) == state.baseline)) {
            state.kept = JournalPart{};
        } else {
            JournalPart k;
            k.present = true;
            k.text = std::move(p.text);
            k.file = p.file;
            k.title = p.title;
            k.breaks = p.breaks;
            k.ownBreaks = true;
            k.disk = p.file.isEmpty() ? DiskStamp{} : state.disk;
            state.kept = std::move(k);
        }
        break;
    }
}

bool JournalWriter::write(const JournalRequest &request, QString *error)
{
    Journal j;
    j.script = m_script.kept;
    j.note = m_note.kept;
    j.page = m_page.kept;
    bool ok = true;
    if (j.holdsWork()) {
        // The same work as on disk: no write (after an Open or a Save, say).
        const bool same = m_written && !m_failedLast && m_written->script == j.script && m_written->note == j.note &&
                          m_written->page == j.page;
        if (!same) {
            j.saved = QDateTime::currentDateTimeUtc();
            ok = writeFileAtomically(m_path, encodeJournal(j), error);
            if (ok)
                m_written = std::move(j);
        }
    } else if (m_written || m_failedLast || QFile::exists(m_path)) {
        if (QFile::exists(m_path) && !QFile::remove(m_path)) {
            ok = false;
            if (error)
                *error = QStringLiteral("cannot delete %1").arg(m_path);
        } else {
            m_written.reset();
        }
    }
    m_failedLast = !ok;
    // Taken-over journals are removed only after this write, or the deletion of an empty journal,
    // succeeded, so their work is not dropped before this journal holds it.
    if (ok)
        for (const QString &f : request.removeAfter)
            QFile::remove(f);
    return ok;
}

void JournalWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_stopping; });
        // Woken with nothing pending means stopping: idle waiters are released before the thread
        // ends.
        if (!m_pending) {
            m_idle.notify_all();
            return;
        }
        JournalRequest request = std::move(*m_pending);
        m_pending.reset();
        m_busy = true;
        // The mutex is released while writing, so post() can merge new requests meanwhile; they
        // are taken on the next turn.
        lock.unlock();

        apply(m_script, request.script);
        apply(m_note, request.note);
        apply(m_page, request.page);
        QString error;
        const bool ok = write(request, &error);
        if (!ok)
            std::fprintf(stderr, "scrivel3: the journal of unsaved work was not written: %s\n", qPrintable(error));
        const bool onDisk = m_written.has_value();
        // The texts are released here, on the writer, not on the window's thread.
        request = JournalRequest{};
        // Called without the mutex held, so the callback may call post() or lastError() without
        // blocking on it.
        if (m_report)
            m_report(ok, error);

        lock.lock();
        m_busy = false;
        m_onDisk = onDisk;
        m_error = ok ? QString() : error;
        // Idle is signalled only when no newer request came in during the write.
        if (!m_pending)
            m_idle.notify_all();
    }
}
