/*
 * Keeps registrations in one SQLite file that must belong to its owner alone. OpenSqliteLedger
 * configures SQLite once. For import, it then creates the file owner-only or checks an existing
 * one, opens it read-write and runs Check, which takes the write lock, verifies the file and
 * creates what is missing. Add then runs the one prepared insert per row, and Commit ends the
 * transaction. For export, it checks ownership and opens the file read-only, Check refuses an
 * empty file, and Export streams the rows to a callback; a ledger destroyed before Commit rolls
 * back.
 */
#include "register/decipher/LedgerSchema.h"
#include "register/decipher/RegistrationLedger.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace decipher {

namespace {

// Marks the file as this tool's ledger ("REGL"), beside the schema version.
constexpr int kLedgerApplicationId = 0x5245474c;

// Owns one prepared statement and finalizes it on scope exit. ok() is false when preparing failed
// or the SQL held no statement, which leaves the handle null.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// The integer a one-value query returns; false when it fails.
bool QueryInt(sqlite3* db, const char* sql, long long& value) {
    Statement statement(db, sql);
    // Only column 0 of the first row is read; a query that yields no row counts as a failure.
    if (!statement.ok() || sqlite3_step(statement.get()) != SQLITE_ROW) return false;
    value = sqlite3_column_int64(statement.get(), 0);
    return true;
}

// On failure, error takes the message sqlite3_exec gave, or the connection's last error when it
// gave none, and the message is released with sqlite3_free.
bool Exec(sqlite3* db, const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// The ledger holds deciphered card fields: it must be its owner's alone.
// Anything else is refused before SQLite touches the file.
bool CheckOwnerOnly(const std::string& path, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + " is not a file";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        error = path + " belongs to another user (uid " + std::to_string(info.st_uid) +
                "), so others may read the card fields in it; it was left unchanged. "
                "Its owner may use it, or copy it to a file of your own with mode 0600";
        return false;
    }
    // Any group or other bit refuses the file: mode 0640 gives 0640 & 077 = 040, and the message
    // shows "0640".
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        error = path + " is open to group or others (mode " + mode +
                "), so others may read the card fields in it; it was left unchanged. "
                "Make it yours alone with: chmod 600 " + path;
        return false;
    }
    return true;
}

// One SQLite file; the run's rows go in one transaction.
class SqliteLedger : public RegistrationLedger {
public:
    // The insert is finalized before the close because sqlite3_close refuses a connection whose
    // statements are still open. A transaction left open by a failed Check, or by a run that never
    // reached Commit, is rolled back so none of its rows stay.
    ~SqliteLedger() override {
        sqlite3_finalize(insert_);
        if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    bool Add(const std::string& mailKey, const TableRow& row, bool cardMasked, std::string& error) override;
    bool Commit(std::string& error) override;
    bool ReadImapState(const std::string& mailbox, std::optional<ImapState>& state, std::string& error) override;
    bool WriteImapState(const std::string& mailbox, const ImapState& state, std::string& error) override;
    bool Export(bool all, const std::function<bool(const TableRow&)>& each, std::string& error) override;
    bool Check(bool writable, std::string& error);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::string path_;
    // Taken once in Check and handed to every Add's insert values, so all rows of one run share
    // it.
    std::string imported_;
    InsertScratch scratch_;
    // True from BEGIN IMMEDIATE until a successful Commit; it tells the destructor whether to roll
    // back.
    bool inTransaction_ = false;
};

// Makes sure the open file is this tool's ledger or wholly empty. When writable, it also holds the
// write lock for the whole run, creates the tables and prepares the insert. Each false return
// leaves the reason in error.
bool SqliteLedger::Check(bool writable, std::string& error) {
    // A second run waits here until the first has made the table or
    // finished its import, then finds the ledger as that run left it.
    sqlite3_busy_timeout(db_, 10000);
    if (writable) {
        // IMMEDIATE takes the write lock before anything is read, so two imports cannot both see
        // an empty file and both create the tables.
        const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_BUSY) {
            error = path_ + " is held by another import that has not finished within 10 seconds; nothing was imported";
            return false;
        }
        if (rc != SQLITE_OK) {
            error = path_ + " is not a registration ledger (" + sqlite3_errmsg(db_) + "); it was left unchanged";
            return false;
        }
        inTransaction_ = true;
    }
    long long applicationId = 0;
    long long version = 0;
    long long objects = 0;
    if (!QueryInt(db_, "PRAGMA application_id", applicationId) || !QueryInt(db_, "PRAGMA user_version", version) ||
        !QueryInt(db_, "SELECT count(*) FROM sqlite_schema", objects)) {
        error = path_ + " is not a registration ledger (" + sqlite3_errmsg(db_) + "); it was left unchanged";
        return false;
    }
    // A file just made by open() has no pages, so all three values read 0. A file with any object,
    // id or version is non-empty and must match both checks below.
    const bool empty = applicationId == 0 && version == 0 && objects == 0;
    if (empty && !writable) {
        error = path_ + " is empty: no registration has been imported into it";
        return false;
    }
    if (!empty && applicationId != kLedgerApplicationId) {
        error = path_ + " is an SQLite database but not a registration ledger; it was left unchanged";
        return false;
    }
    if (!empty && version != kLedgerSchemaVersion) {
        error = path_ + " is a registration ledger of schema version " + std::to_string(version) +
                "; this register-decipher reads version " + std::to_string(kLedgerSchemaVersion) +
                " only. It was left unchanged";
        return false;
    }
    if (!empty) {
        // quick_check returns a single "ok" row when it finds nothing wrong; otherwise only its
        // first row is put into the error.
        Statement check(db_, "PRAGMA quick_check");
        const bool ran = check.ok() && sqlite3_step(check.get()) == SQLITE_ROW;
        const char* verdict = ran ? reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)) : nullptr;
        if (verdict == nullptr || std::strcmp(verdict, "ok") != 0) {
            error = path_ + " is damaged (" + (verdict ? verdict : sqlite3_errmsg(db_)) + "); it was left unchanged";
            return false;
        }
    }
    if (!writable) return true;
    // Made in the run's own transaction: a run that fails leaves no half
    // ledger, and one that waited finds the table whole.
    if (empty) {
        if (!Exec(db_, CreateRegistrationsTable(SqlDialect::Sqlite), error) ||
            !Exec(db_, "PRAGMA application_id = " + std::to_string(kLedgerApplicationId), error) ||
            !Exec(db_, "PRAGMA user_version = " + std::to_string(kLedgerSchemaVersion), error)) {
            error = path_ + ": cannot create the ledger: " + error;
            return false;
        }
    }
    if (!Exec(db_, CreateImapStateTable(SqlDialect::Sqlite), error)) {
        error = path_ + ": " + error;
        return false;
    }
    // The rows this program writes hold a status from its fixed table and a
    // 0 or 1, so the table's CHECKs cannot fail here; SQLite would still
    // build a temporary table for "status IN (...)" on every row, near half
    // the insert's work. The CHECKs stay in the file for every other writer.
    if (!Exec(db_, "PRAGMA ignore_check_constraints = ON", error)) {
        error = path_ + ": " + error;
        return false;
    }
    // Prepared once and kept in insert_ for the run; Add only resets it and binds it again.
    if (sqlite3_prepare_v2(db_, InsertStatement(SqlDialect::Sqlite).c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    imported_ = ImportTime();
    return true;
}

bool SqliteLedger::Add(const std::string& mailKey, const TableRow& row, bool cardMasked, std::string& error) {
    sqlite3_stmt* s = insert_;
    sqlite3_reset(s);
    // SQLITE_STATIC makes SQLite use each string in place, so every bound value must stay alive
    // until the step below. A null pointer binds SQL NULL.
    ForEachInsertValue(mailKey, row, cardMasked, imported_, scratch_, [s](int index, const std::string* value) {
        if (value == nullptr) sqlite3_bind_null(s, index);
        else sqlite3_bind_text(s, index, value->data(), static_cast<int>(value->size()), SQLITE_STATIC);
    });
    if (sqlite3_step(s) != SQLITE_DONE) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        // The reset after a failed step leaves the statement ready for the next Add.
        sqlite3_reset(s);
        return false;
    }
    (sqlite3_changes(db_) > 0 ? added_ : known_) += 1;
    // Every parameter is bound again for the next row.
    sqlite3_reset(s);
    return true;
}

// Returns true with an empty state when the mailbox has no saved row; only a failed step returns
// false.
bool SqliteLedger::ReadImapState(const std::string& mailbox, std::optional<ImapState>& state, std::string& error) {
    Statement select(db_, SelectImapState(SqlDialect::Sqlite));
    if (!select.ok()) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    sqlite3_bind_text(select.get(), 1, mailbox.data(), static_cast<int>(mailbox.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(select.get());
    state.reset();
    if (rc == SQLITE_ROW) {
        // The two columns fill ImapState in member order; the signed 64-bit values are cast back
        // to unsigned.
        state = ImapState{static_cast<unsigned long long>(sqlite3_column_int64(select.get(), 0)),
                          static_cast<unsigned long long>(sqlite3_column_int64(select.get(), 1))};
    } else if (rc != SQLITE_DONE) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

bool SqliteLedger::WriteImapState(const std::string& mailbox, const ImapState& state, std::string& error) {
    Statement upsert(db_, UpsertImapState(SqlDialect::Sqlite));
    if (!upsert.ok()) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    sqlite3_bind_text(upsert.get(), 1, mailbox.data(), static_cast<int>(mailbox.size()), SQLITE_STATIC);
    sqlite3_bind_int64(upsert.get(), 2, static_cast<sqlite3_int64>(state.uidValidity));
    sqlite3_bind_int64(upsert.get(), 3, static_cast<sqlite3_int64>(state.lastUid));
    if (sqlite3_step(upsert.get()) != SQLITE_DONE) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// When COMMIT fails, inTransaction_ stays true, so the destructor still rolls back.
bool SqliteLedger::Commit(std::string& error) {
    if (!Exec(db_, "COMMIT", error)) {
        error = path_ + ": " + error;
        return false;
    }
    inTransaction_ = false;
    return true;
}

// Sends each row of SelectStatement(all) to each. A callback that returns false stops the loop
// early, and the call still succeeds.
bool SqliteLedger::Export(bool all, const std::function<bool(const TableRow&)>& each, std::string& error) {
    Statement select(db_, SelectStatement(all));
    if (!select.ok()) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    TableRow row;
    // NULL text reads as an empty string; the byte count keeps the whole value, even one with an
    // embedded NUL.
    const auto column = [&select](int i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), i));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(select.get(), i))) : std::string();
    };
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        // row is reused across steps, so received is cleared each time and only a non-NULL column
        // 0 sets it; a stored empty string still counts as present.
        row.received.reset();
        if (sqlite3_column_type(select.get(), 0) != SQLITE_NULL) row.received = column(0);
        // Status text that StatusFromText does not know reads as NotRegistration.
        row.registration.status = StatusFromText(column(1)).value_or(RegistrationStatus::NotRegistration);
        // Columns run: received, status, the 22 fields at 2 to 23, message_id at 24 and source at
        // 25, the order Header writes.
        int i = 2;
        for (std::size_t f = 0; f < kFieldCount; ++f) row.registration.fields[f] = column(i++);
        row.message_id = column(i++);
        row.source = column(i++);
        if (!each(row)) return true;
    }
    if (rc != SQLITE_DONE) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<RegistrationLedger> OpenSqliteForImport(const std::string& path, std::string& error) {
    auto ledger = std::make_unique<SqliteLedger>();
    ledger->path_ = path;
    // Created exclusively and owner-only. A file that exists, even one another
    // run created a moment ago, is checked and never removed: it may already
    // hold that run's rows.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        // The umask can only narrow open's 0600, for example to 0400 under umask 0277, which
        // SQLite could not write; fchmod sets exactly 0600. errno is saved before close can change
        // it.
        const bool owned = ::fchmod(fd, 0600) == 0;
        const int saved = errno;
        ::close(fd);
        if (!owned) {
            error = path + ": cannot make it owner-only: " + std::strerror(saved);
            return nullptr;
        }
    } else if (errno != EEXIST) {
        error = path + ": cannot create: " + std::strerror(errno);
        return nullptr;
    } else if (!CheckOwnerOnly(path, error)) {
        return nullptr;
    }
    if (sqlite3_open_v2(path.c_str(), &ledger->db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = path + ": " + sqlite3_errmsg(ledger->db_);
        return nullptr;
    }
    // Returning nullptr destroys the ledger, and its destructor rolls back the transaction Check
    // began.
    if (!ledger->Check(true, error)) return nullptr;
    return ledger;
}

std::unique_ptr<RegistrationLedger> OpenSqliteForExport(const std::string& path, std::string& error) {
    auto ledger = std::make_unique<SqliteLedger>();
    ledger->path_ = path;
    // A missing file fails in stat here; export never creates one.
    if (!CheckOwnerOnly(path, error)) return nullptr;
    if (sqlite3_open_v2(path.c_str(), &ledger->db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = path + ": " + sqlite3_errmsg(ledger->db_);
        return nullptr;
    }
    if (!ledger->Check(false, error)) return nullptr;
    return ledger;
}

std::unique_ptr<RegistrationLedger> OpenSqliteLedger(const std::string& path, bool forImport, std::string& error) {
    // Only the thread that runs the ledger calls SQLite, so it need take no
    // lock on every row; and it keeps no count of its memory. Both must be
    // said before SQLite starts.
    static const bool configured = [] {
        // sqlite3_config must come before SQLite initialises, and the static runs this lambda only
        // on the first call.
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    return forImport ? OpenSqliteForImport(path, error) : OpenSqliteForExport(path, error);
}

}  // namespace decipher
