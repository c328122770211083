#pragma once

#include "editor/session/JournalFolder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

class FileTextCopy;
class JotwellWindow;
class JournalWriter;
struct JournalRequest;
class MainWindow;
class QMessageBox;
class QTextDocument;
class TagwellWindow;

// Keeps the unsaved work of the editor's windows (the script with its title
// and CurrentFileName, the Jotwell note, the Tagwell page with the file it
// came from) in a journal, so that nothing typed is lost when the program
// ends by Exit, by a signal, by a crash or by a power cut; and offers the
// work left by an editor that ended at the next start. Exit asks nothing
// while the work is kept; while it cannot be kept (no usable folder, a full
// disk, an I/O error) the title says "(not kept)", the user is told once why,
// and ending the program or closing Jotwell or Tagwell asks "Save changes?".
//
// The journal is written a short time after the last change, after a Save,
// and a last time when the program ends. The script's text is copied a slice
// at a time between events, so the window never waits for the copy; the
// writer thread compares, encodes and writes.
class SessionJournal : public QObject
{
    Q_OBJECT
public:
    // Journals into folder, or into the private fallback folder
    // ($XDG_RUNTIME_DIR/scrivel3) when that folder is not this user's own.
    explicit SessionJournal(MainWindow &form, const QString &folder = JournalFolder::defaultPath(),
                            const QString &fallback = JournalFolder::fallbackPath());
    // Stops the writer after what is pending; the journal stays as written.
    ~SessionJournal() override;

    bool isActive() const { return m_writer != nullptr; }
    QString journalPath() const { return m_folder.ownJournal(); }
    QString folderPath() const { return m_folder.path(); }
    // Empty while the work is kept; otherwise why it is not.
    QString notKeptReason() const { return m_notKept; }
    // The time from the last change to the write: 2 s, or the milliseconds
    // of SCRIVEL3_JOURNAL_DELAY_MS.
    int delay() const { return m_timer.interval(); }

    // SIGTERM, SIGHUP and SIGINT write the journal and end the program.
    void endOnTerminationSignals();

    // Asks once, after the main window is first shown, whether to restore
    // the newest work left by an editor that ended: Yes restores it, No
    // discards it; a box closed otherwise keeps it for the next start.
    void offerLeftWork();
    enum class Offer { NotYet, Asking, Done };
    Offer offerState() const { return m_offer; }
    // Whether the offer put a script back into the main window.
    bool restoredScript() const { return m_restoredScript; }

    // Hands the windows' texts to the writer now, copied whole.
    void writeNow();
    // The last write, when the program ends: returns once it is on disk.
    void finish();
    // Returns once every requested write is done.
    void waitIdle();

signals:
    // The offer is done: answered, or there was nothing to offer.
    void offerFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Tracked
    {
        quint64 generation = 0; // counts the window's changes
        quint64 sent = 0; // the generation the writer has
        quint64 clean = 0; // the generation that equals its file, or is empty
    };
    void changed(Tracked &t);
    void attachJotwell(JotwellWindow *w);
    void attachTagwell(TagwellWindow *w);
    void attachOpenWindows();
    // The request for every window whose text the writer does not have yet;
    // the script's text is given when it was copied already.
    JournalRequest request(std::optional<QString> scriptText);
    void post(JournalRequest request);
    void startCopy();
    void copySlice();
    void abortCopy();
    QString copyWhole();

    void reported(bool ok, const QString &error);
    void setNotKept(const QString &reason);
    void tell(const QString &objectName, const QString &text);
    bool askBeforeEnd();
    bool askToSaveScript();
    bool askToSavePage(TagwellWindow *w);
    bool askToSaveNote(JotwellWindow *w);
    bool noteHoldsWork() const;
    bool pageHoldsWork() const;

    void restore(const Journal &journal);
    void offerDone();
    QString describe(const Journal &journal) const;

    MainWindow &m_form;
    JournalFolder m_folder;
    QString m_fallback; // a folder of an earlier start to look for left work in too
    std::unique_ptr<JournalWriter> m_writer;
    QTimer m_timer;
    Tracked m_script;
    Tracked m_note;
    Tracked m_page;
    std::unique_ptr<FileTextCopy> m_copy;
    QPointer<JotwellWindow> m_jotwell;
    QPointer<TagwellWindow> m_tagwell;
    Offer m_offer = Offer::NotYet;
    bool m_finished = false;
    bool m_restoredScript = false;
    bool m_discardOnFinish = false;
    std::unique_ptr<JournalLock> m_takenOver; // the lock of a journal restored from
    QStringList m_removeAfter;

    QString m_notKept;
    bool m_toldNotKept = false;
    QString m_pendingNotice; // told once the main window shows
    QString m_pendingNoticeName;
    QString m_pageFile; // the file the Tagwell page came from or went to
    QString m_guardedFile; // the restored script's file, changed on disk since
};
