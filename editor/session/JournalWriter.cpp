#include "editor/session/JournalWriter.h"

#include "editor/session/JournalFolder.h"

#include <QDateTime>
#include <QFile>
#include <cstdio>

namespace {

// A window holds work when its text is not empty and differs from what was
// last opened or saved in it.
JournalPart partOf(const JournalRequest::Part &p)
{
    JournalPart out;
    if (!p.text)
        return out;
    out.text = p.text();
    if (out.text.isEmpty() || (p.baseline && *p.baseline == out.text))
        return JournalPart{};
    out.present = true;
    out.file = p.file;
    out.title = p.title;
    out.lfBreaks = p.lfBreaks;
    return out;
}

} // namespace

bool writeJournal(const QString &path, const JournalRequest &request, bool *onDisk, QString *error)
{
    Journal j;
    j.saved = QDateTime::currentDateTimeUtc();
    j.script = partOf(request.script);
    j.note = partOf(request.note);
    j.page = partOf(request.page);
    bool ok = true;
    if (j.holdsWork()) {
        ok = writeFileAtomically(path, encodeJournal(j), error);
        if (ok && onDisk)
            *onDisk = true;
    } else {
        if (QFile::exists(path) && !QFile::remove(path)) {
            ok = false;
            if (error)
                *error = QStringLiteral("cannot delete %1").arg(path);
        } else if (onDisk) {
            *onDisk = false;
        }
    }
    if (ok)
        for (const QString &f : request.removeAfter)
            QFile::remove(f);
    return ok;
}

JournalWriter::JournalWriter(QString path) : m_path(std::move(path)), m_thread([this] { run(); }) {}

JournalWriter::~JournalWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void JournalWriter::post(JournalRequest request)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // Files the replaced request was to delete are deleted by this one.
        if (m_pending)
            request.removeAfter += m_pending->removeAfter;
        m_pending = std::move(request);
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

void JournalWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_stopping; });
        if (!m_pending) {
            m_idle.notify_all();
            return;
        }
        JournalRequest request = std::move(*m_pending);
        m_pending.reset();
        m_busy = true;
        bool onDisk = m_onDisk;
        lock.unlock();

        QString error;
        const bool ok = writeJournal(m_path, request, &onDisk, &error);
        if (!ok)
            std::fprintf(stderr, "scrivel3: the journal of unsaved work was not written: %s\n", qPrintable(error));
        // The texts are released here, on the writer, not on the window's thread.
        request = JournalRequest{};

        lock.lock();
        m_busy = false;
        m_onDisk = onDisk;
        m_error = ok ? QString() : error;
        if (!m_pending)
            m_idle.notify_all();
    }
}
