/*
 * Keeps registrations in one SQLite table with a column per entry of kFieldNames, one row per mail
 * key. OpenForImport creates the file owner-only or checks an existing one, then Check begins an
 * immediate transaction, validates the application id, schema version and integrity, creates the
 * schema in an empty file and prepares the insert. Add is called once per mail and Commit once at
 * the end. OpenForExport runs the same checks read-only, and Export walks the rows in id order.
 * The destructor rolls back an uncommitted transaction, so a run that never reaches Commit adds
 * nothing.
 */
#include "register/decipher/RegistrationLedger.h"

#include "register/decipher/Sha256.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace decipher {

namespace {

// Marks the file as this tool's ledger ("REGL"), beside the schema version.
constexpr int kLedgerApplicationId = 0x5245474c;

// Column names are this program's own constants; mail text only ever reaches
// the database as bound parameters.
std::string FieldColumns() {
    // Each column comes out as ",\n  product TEXT NOT NULL"; the leading comma lets the list
    // follow the status column directly.
    std::string columns;
    for (std::string_view name : kFieldNames) {
        columns += ",\n  ";
        columns += name;
        columns += " TEXT NOT NULL";
    }
    return columns;
}

// STRICT makes SQLite enforce the column types. The status CHECK must list exactly the StatusText
// texts, or Add fails for a status left out.
std::string CreateTable() {
    return "CREATE TABLE registrations (\n"
           "  id INTEGER PRIMARY KEY,\n"
           "  mail_key TEXT NOT NULL UNIQUE,\n"
           "  message_id TEXT,\n"
           "  source TEXT NOT NULL,\n"
           "  received TEXT,\n"
           "  imported TEXT NOT NULL,\n"
           "  status TEXT NOT NULL CHECK (status IN ('complete', 'cancelled by user', 'cut short', "
           "'not a registration'))" +
           FieldColumns() +
           ",\n  card_number_masked INTEGER NOT NULL CHECK (card_number_masked IN (0, 1))\n) STRICT";
}

// Placeholders ?1 to ?6 are the fixed columns and ?7 onward one per field in kFieldNames order,
// with the last for card_number_masked. With the 22 names listed, the fields take ?7 to ?28 and
// the flag ?29. Add binds by the same numbers.
std::string InsertStatement() {
    std::string names = "mail_key, message_id, source, received, imported, status";
    std::string values = "?1, ?2, ?3, ?4, ?5, ?6";
    int n = 6;
    for (std::string_view name : kFieldNames) {
        names += ", ";
        names += name;
        values += ", ?" + std::to_string(++n);
    }
    names += ", card_number_masked";
    values += ", ?" + std::to_string(++n);
    // A known mail_key inserts nothing, so sqlite3_changes reports 0, which Add returns as
    // "already known".
    return "INSERT INTO registrations (" + names + ") VALUES (" + values + ") ON CONFLICT (mail_key) DO NOTHING";
}

// Export reads the result by position: 0 is received, 1 is status, then the fields, then
// message_id and source. This order and Export's must change together.
std::string SelectStatement(bool all) {
    std::string names = "received, status";
    for (std::string_view name : kFieldNames) {
        names += ", ";
        names += name;
    }
    names += ", message_id, source";
    return "SELECT " + names + " FROM registrations" +
           (all ? "" : " WHERE status <> 'not a registration'") + " ORDER BY id";
}

// Owns one prepared statement. A failed prepare leaves stmt_ null and ok() false, and finalizing
// null does nothing. Copying is deleted so only one object finalizes the statement.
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
    // A query that yields no row also counts as failure.
    if (!statement.ok() || sqlite3_step(statement.get()) != SQLITE_ROW) return false;
    value = sqlite3_column_int64(statement.get(), 0);
    return true;
}

bool Exec(sqlite3* db, const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    // The message sqlite3_exec allocated is preferred and is freed once copied.
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// UTC in ISO 8601 form, taken once per import in Check so every row of the run has the same
// imported value.
std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// A field as the key sees it: the '>' an mbox writer may have put before a
// line beginning "From " (which mboxo cannot take off again) and trailing
// blanks (which quoted-printable drops) do not count.
std::string_view KeyValue(std::string_view value) {
    // For example, ">>From here" becomes "From here", while ">x" keeps its '>' because "From "
    // does not follow. A value made only of '>' finds no other character and is left alone.
    const std::size_t quotes = value.find_first_not_of('>');
    if (quotes != std::string_view::npos && quotes > 0 && value.substr(quotes).starts_with("From ")) {
        value.remove_prefix(quotes);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

}  // namespace

std::string MailKey(const std::string& messageId, const Registration& registration,
                    const std::optional<std::string>& sentDate) {
    // A non-empty Message-ID is used verbatim; only a mail without one gets a digest.
    if (!messageId.empty()) return messageId;
    // Fields are separated by a NUL, which no field can hold.
    std::string text = "registration";
    text += '\0';
    // A missing date and an empty one give the same text here.
    text += sentDate.value_or("");
    text += '\0';
    text += StatusText(registration.status);
    for (std::size_t f = 0; f < kFieldCount; ++f) {
        text += '\0';
        // KeyValue runs before masking, so a card value with trailing blanks or mbox quoting still
        // masks to the same text.
        if (static_cast<Field>(f) == Field::card_number) text += MaskCardNumber(KeyValue(registration.fields[f]));
        else text += KeyValue(registration.fields[f]);
    }
    // The prefix sets digest keys apart from Message-IDs, which are stored as they are.
    return "registration:" + Sha256Hex(text);
}

// The insert is finalized before the close. The rollback covers a run that failed before Commit.
RegistrationLedger::~RegistrationLedger() {
    sqlite3_finalize(insert_);
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

namespace {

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
    // The 077 mask tests the group and other bits, so 0600 and 0700 pass and 0644 fails, shown as
    // "0644" in the message.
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

}  // namespace

bool RegistrationLedger::Check(bool writable, std::string& error) {
    // A second run waits here until the first has made the table or
    // finished its import, then finds the ledger as that run left it.
    sqlite3_busy_timeout(db_, 10000);
    if (writable) {
        // IMMEDIATE takes the write lock now, so no other writer can change the checks and
        // creation below before Commit or rollback. SQLITE_BUSY after the timeout means another
        // run still holds the lock; any other failure, such as a file that is not a database, is
        // reported as not a ledger.
        const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_BUSY) {
            error = path_ + " is held by another import that has not finished within 10 seconds; nothing was imported";
            return false;
        }
        if (rc != SQLITE_OK) {
            error = path_ + " is not a registration ledger (" + sqlite3_errmsg(db_) + "); it was left unchanged";
            return false;
        }
        // From here on, any failure is undone by the destructor's rollback.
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
    // The zero-byte file OpenForImport just created reads as no id, version 0 and no schema
    // objects.
    const bool empty = applicationId == 0 && version == 0 && objects == 0;
    // Export refuses an empty file, while import goes on to create the schema in it.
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
        // quick_check returns a single "ok" row when it finds nothing wrong; otherwise the first
        // row describes a problem and becomes the message.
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
        if (!Exec(db_, CreateTable(), error) ||
            !Exec(db_, "PRAGMA application_id = " + std::to_string(kLedgerApplicationId), error) ||
            !Exec(db_, "PRAGMA user_version = " + std::to_string(kLedgerSchemaVersion), error)) {
            // The transaction is still open, so the destructor undoes any part of the schema that
            // was made.
            error = path_ + ": cannot create the ledger: " + error;
            return false;
        }
    }
    // Prepared once and reused by every Add; it needs the table, so it comes after creation.
    if (sqlite3_prepare_v2(db_, InsertStatement().c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    imported_ = Now();
    return true;
}

std::unique_ptr<RegistrationLedger> RegistrationLedger::OpenForImport(const std::string& path, std::string& error) {
    std::unique_ptr<RegistrationLedger> ledger(new RegistrationLedger());
    ledger->path_ = path;
    // Created exclusively and owner-only. A file that exists, even one another
    // run created a moment ago, is checked and never removed: it may already
    // hold that run's rows.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        const bool owned = ::fchmod(fd, 0600) == 0;
        // Saved because close may change errno.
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
    // No create flag is needed: the file exists by now. The ledger object owns db_ even on
    // failure, so its destructor closes the handle.
    if (sqlite3_open_v2(path.c_str(), &ledger->db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = path + ": " + sqlite3_errmsg(ledger->db_);
        return nullptr;
    }
    if (!ledger->Check(true, error)) return nullptr;
    return ledger;
}

std::unique_ptr<RegistrationLedger> RegistrationLedger::OpenForExport(const std::string& path, std::string& error) {
    std::unique_ptr<RegistrationLedger> ledger(new RegistrationLedger());
    ledger->path_ = path;
    // Runs before SQLite opens the file; a missing file fails in stat with the system's reason.
    if (!CheckOwnerOnly(path, error)) return nullptr;
    if (sqlite3_open_v2(path.c_str(), &ledger->db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = path + ": " + sqlite3_errmsg(ledger->db_);
        return nullptr;
    }
    if (!ledger->Check(false, error)) return nullptr;
    return ledger;
}

int RegistrationLedger::Add(const std::string& mailKey, const TableRow& row, bool cardMasked, std::string& error) {
    // Bind numbers follow InsertStatement: 1 to 6 fixed, then one per field, then the mask flag.
    sqlite3_stmt* s = insert_;
    sqlite3_reset(s);
    // SQLITE_STATIC means SQLite keeps the pointers without copying, so every bound string must
    // live until the step. That is why masked is declared outside the loop.
    const auto text = [s](int index, std::string_view value) {
        sqlite3_bind_text(s, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    };
    text(1, mailKey);
    // An empty Message-ID is stored as NULL, which Export reads back as an empty string.
    if (row.message_id.empty()) sqlite3_bind_null(s, 2);
    else text(2, row.message_id);
    text(3, row.source);
    if (row.received) text(4, *row.received);
    else sqlite3_bind_null(s, 4);
    text(5, imported_);
    text(6, StatusText(row.registration.status));
    std::string masked;
    int index = 7;
    for (std::size_t f = 0; f < kFieldCount; ++f, ++index) {
        if (cardMasked && static_cast<Field>(f) == Field::card_number) {
            masked = MaskCardNumber(row.registration.fields[f]);
            text(index, masked);
        } else {
            text(index, row.registration.fields[f]);
        }
    }
    // After the loop, index is the last placeholder.
    sqlite3_bind_int(s, index, cardMasked ? 1 : 0);
    if (sqlite3_step(s) != SQLITE_DONE) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        sqlite3_reset(s);
        return -1;
    }
    // This is 0 when ON CONFLICT skipped the row.
    const int added = sqlite3_changes(db_);
    sqlite3_reset(s);
    // Clearing leaves no pointer into this row's strings bound after Add returns.
    sqlite3_clear_bindings(s);
    return added > 0 ? 1 : 0;
}

bool RegistrationLedger::Commit(std::string& error) {
    // On failure inTransaction_ stays set, so the destructor rolls back the run's rows.
    if (!Exec(db_, "COMMIT", error)) {
        error = path_ + ": " + error;
        return false;
    }
    inTransaction_ = false;
    return true;
}

bool RegistrationLedger::Export(bool all, const std::function<bool(const TableRow&)>& each, std::string& error) {
    Statement select(db_, SelectStatement(all));
    if (!select.ok()) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    TableRow row;
    // A NULL column reads as an empty string; the byte count keeps the exact length.
    const auto column = [&select](int i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), i));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(select.get(), i))) : std::string();
    };
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        // The row is reused, so received must be cleared for rows where it is NULL.
        row.received.reset();
        if (sqlite3_column_type(select.get(), 0) != SQLITE_NULL) row.received = column(0);
        // A status text that is not known reads as NotRegistration.
        row.registration.status = StatusFromText(column(1)).value_or(RegistrationStatus::NotRegistration);
        int i = 2;
        for (std::size_t f = 0; f < kFieldCount; ++f) row.registration.fields[f] = column(i++);
        row.message_id = column(i++);
        row.source = column(i++);
        // A false return from each ends the export early and still counts as success.
        if (!each(row)) return true;
    }
    // Any code other than SQLITE_DONE is a failure, even though earlier rows have already been
    // passed to each.
    if (rc != SQLITE_DONE) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

}  // namespace decipher
