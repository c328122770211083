// The postgres module: ledgers in a PostgreSQL database, through libpq.
#include "register/decipher/DecipherModules.h"
#include "register/decipher/LedgerSchema.h"
#include "register/decipher/RegistrationLedger.h"

#include <libpq-fe.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace decipher {

namespace {

// What the version table says of a ledger of this program.
constexpr char kApplication[] = "register-decipher";
// The advisory lock every import holds for its transaction: one writer at a
// time, so two imports whose mailboxes overlap cannot deadlock on each
// other's new keys, and the first creation of the tables happens once.
constexpr char kWriterLock[] = "1380271948";  // "REGL"
// Rows sent before their results are read.
constexpr int kPipelineDepth = 256;

// Result owns one PGresult and clears it when it leaves scope; copying is deleted, so only one
// owner ever calls PQclear on it.
class Result {
public:
    explicit Result(PGresult* result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return result_; }
    ExecStatusType status() const { return PQresultStatus(result_); }
    // An SQL NULL comes back as an empty string, so callers cannot tell a NULL from an empty text
    // through this method.
    std::string value(int row, int column) const {
        return PQgetisnull(result_, row, column) ? std::string() : std::string(PQgetvalue(result_, row, column));
    }

private:
    PGresult* result_;
};

// libpq messages end in a newline, so "ERROR:  x\n" becomes "ERROR:  x". A null pointer gives an
// empty string.
std::string Trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Installed by Connect so that server notices are dropped instead of going to libpq's default
// processor, which prints them to standard error.
void IgnoreNotice(void*, const char*) {}

// The connection holds one open transaction from Check until Commit. Add queues rows in pipeline
// mode, and every other statement first leaves that mode through EndPipeline. Destroying the
// object without Commit discards the whole run.
class PostgresLedger : public RegistrationLedger {
public:
    ~PostgresLedger() override {
        // Closing a connection inside a transaction rolls it back.
        if (conn_ != nullptr) PQfinish(conn_);
    }
    bool Add(const std::string& mailKey, const TableRow& row, bool cardMasked, std::string& error) override;
    bool Commit(std::string& error) override;
    bool ReadImapState(const std::string& mailbox, std::optional<ImapState>& state, std::string& error) override;
    bool WriteImapState(const std::string& mailbox, const ImapState& state, std::string& error) override;
    bool Export(bool all, const std::function<bool(const TableRow&)>& each, std::string& error) override;

    // Connect must succeed before Check, and Check before any other method.
    bool Connect(const std::string& conninfo, std::string& error);
    bool Check(bool writable, std::string& error);

private:
    bool Exec(const char* sql, ExecStatusType expected, std::string& error);
    // The message joins the connection string, the failed step and libpq's latest connection
    // error. It always returns false, so callers can write return Fail(...).
    bool Fail(const std::string& what, std::string& error) {
        error = where_ + ": " + what + ": " + Trimmed(PQerrorMessage(conn_));
        return false;
    }
    // Sends a sync for the rows queued so far, reads every answer, counts them into added_ or
    // known_, and sets pending_ back to zero.
    bool Drain(std::string& error);
    // Out of pipeline mode, every row sent answered, for a statement of its own.
    bool EndPipeline(std::string& error);

    PGconn* conn_ = nullptr;
    // The connection string, which starts each error message.
    std::string where_;
    // Set once in Check, so every row of one run carries the same import time.
    std::string imported_;
    InsertScratch scratch_;
    // Rows sent since the last sync; Add drains when this reaches kPipelineDepth.
    int pending_ = 0;
    bool pipeline_ = false;
};

bool PostgresLedger::Connect(const std::string& conninfo, std::string& error) {
    where_ = conninfo;
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &parseError);
    // On a parse failure libpq returns null and allocates parseError, which must be freed with
    // PQfreemem.
    if (options == nullptr) {
        // Not repeated: a string libpq cannot read may still hold a password.
        error = "the ledger's connection string is not one libpq reads: " + Trimmed(parseError);
        PQfreemem(parseError);
        return false;
    }
    bool password = false;
    // libpq ends the options array with an entry whose keyword is null.
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) password = true;
    }
    PQconninfoFree(options);
    if (password) {
        // Other users of the machine can read a command line.
        error = "the ledger's connection string holds a password; it is not used from the command line. "
                "Put it in ~/.pgpass or PGPASSWORD instead";
        return false;
    }
    // Defaults first; the connection string (expanded from dbname) may
    // change them, but not the character set the tool speaks.
    const std::array<const char*, 5> keywords = {"connect_timeout", "application_name", "dbname", "client_encoding",
                                                 nullptr};
    const std::array<const char*, 5> values = {"10", "register-decipher", conninfo.c_str(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    // PQconnectdbParams returns null only when it cannot allocate the connection.
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
        error = conninfo + ": cannot connect: " + Trimmed(conn_ ? PQerrorMessage(conn_) : "out of memory");
        return false;
    }
    PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
    return true;
}

// Runs one statement without parameters. On failure the error names only the statement's text up
// to the first space or '(', for example "SET" or "CREATE".
bool PostgresLedger::Exec(const char* sql, ExecStatusType expected, std::string& error) {
    const Result result(PQexec(conn_, sql));
    if (result.status() != expected) return Fail(std::string(sql).substr(0, std::strcspn(sql, " (")), error);
    return true;
}

// Opens the run's transaction: read-only for an export, or writable and under the advisory lock
// for an import. It then checks the version table, or creates the ledger if there is none.
bool PostgresLedger::Check(bool writable, std::string& error) {
    if (!Exec(writable ? "BEGIN" : "BEGIN READ ONLY", PGRES_COMMAND_OK, error)) return false;
    if (writable) {
        // With this setting, waiting for the advisory lock fails after a minute with SQLSTATE
        // 55P03 (lock_not_available), which is handled just below.
        if (!Exec("SET LOCAL lock_timeout = '60s'", PGRES_COMMAND_OK, error)) return false;
        // The lock key goes to the server as text and is cast to bigint there.
        const char* params[] = {kWriterLock};
        const Result lock(PQexecParams(conn_, "SELECT pg_advisory_xact_lock($1::bigint)", 1, nullptr, params, nullptr,
                                       nullptr, 0));
        if (lock.status() != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(lock.get(), PG_DIAG_SQLSTATE);
            if (state != nullptr && std::strcmp(state, "55P03") == 0) {
                error = where_ + ": another import has held the ledger for over a minute; nothing was imported";
                return false;
            }
            return Fail("cannot lock the ledger", error);
        }
    }
    // to_regclass yields NULL for a missing table instead of raising an error, so this query works
    // on any database. The booleans come back as "t" or "f".
    const Result tables(PQexec(conn_, "SELECT to_regclass('registration_ledger') IS NOT NULL, "
                                      "to_regclass('registrations') IS NOT NULL"));
    if (tables.status() != PGRES_TUPLES_OK) return Fail("cannot read the ledger", error);
    const bool versionTable = tables.value(0, 0) == "t";
    const bool registrations = tables.value(0, 1) == "t";
    if (!versionTable && registrations) {
        error = where_ + " holds a table registrations that is not a registration ledger; it was left unchanged";
        return false;
    }
    if (!versionTable) {
        if (!writable) {
            error = where_ + " holds no registration ledger: no registration has been imported into it";
            return false;
        }
        // The tables are created inside the locked transaction. A second import that starts at the
        // same time waits on the lock and then finds them.
        const std::string create = CreateRegistrationsTable(SqlDialect::Postgres);
        const char* params[] = {kApplication, nullptr};
        const std::string version = std::to_string(kLedgerSchemaVersion);
        params[1] = version.c_str();
        if (!Exec("CREATE TABLE registration_ledger (application TEXT NOT NULL, version INTEGER NOT NULL)",
                  PGRES_COMMAND_OK, error) ||
            !Exec(create.c_str(), PGRES_COMMAND_OK, error)) {
            error = where_ + ": cannot create the ledger: " + error;
            return false;
        }
        const Result insert(PQexecParams(conn_, "INSERT INTO registration_ledger (application, version) VALUES ($1, $2)",
                                         2, nullptr, params, nullptr, nullptr, 0));
        if (insert.status() != PGRES_COMMAND_OK) return Fail("cannot create the ledger", error);
    } else {
        const Result rows(PQexec(conn_, "SELECT application, version FROM registration_ledger"));
        if (rows.status() != PGRES_TUPLES_OK) {
            return Fail("is not a registration ledger; it was left unchanged", error);
        }
        // The table must hold exactly one row, and that row must name this application.
        if (PQntuples(rows.get()) != 1 || rows.value(0, 0) != kApplication) {
            error = where_ + " holds a table registration_ledger of another application; it was left unchanged";
            return false;
        }
        // Versions are compared as decimal text.
        if (rows.value(0, 1) != std::to_string(kLedgerSchemaVersion)) {
            error = where_ + " is a registration ledger of schema version " + rows.value(0, 1) +
                    "; this register-decipher reads version " + std::to_string(kLedgerSchemaVersion) +
                    " only. It was left unchanged";
            return false;
        }
        if (!registrations) {
            error = where_ + " is a registration ledger without its table registrations; it was left unchanged";
            return false;
        }
    }
    // A read-only open needs neither the IMAP state table nor the prepared insert.
    if (!writable) return true;
    // This runs on every writable open, for new ledgers and existing ones alike.
    if (!Exec(CreateImapStateTable(SqlDialect::Postgres).c_str(), PGRES_COMMAND_OK, error)) return false;
    // Prepared under the name "insert", which Add sends with PQsendQueryPrepared.
    const Result prepared(PQprepare(conn_, "insert", InsertStatement(SqlDialect::Postgres).c_str(), kInsertParameters,
                                    nullptr));
    if (prepared.status() != PGRES_COMMAND_OK) return Fail("cannot prepare the import", error);
    imported_ = ImportTime();
    return true;
}

bool PostgresLedger::Add(const std::string& mailKey, const TableRow& row, bool cardMasked, std::string& error) {
    // Rows go out without waiting for each answer: one round trip per batch.
    if (!pipeline_) {
        if (PQenterPipelineMode(conn_) != 1) return Fail("cannot start the import", error);
        pipeline_ = true;
    }
    // The array is value-initialised, so a parameter that is never set is null, which libpq sends
    // as SQL NULL.
    std::array<const char*, kInsertParameters> values{};
    ForEachInsertValue(mailKey, row, cardMasked, imported_, scratch_, [&values](int index, const std::string* value) {
        // Parameter indices start at 1, like $1 in the statement, hence index - 1.
        values[static_cast<std::size_t>(index - 1)] = value ? value->c_str() : nullptr;
    });
    // The values are copied into the connection's buffer here.
    if (PQsendQueryPrepared(conn_, "insert", kInsertParameters, values.data(), nullptr, nullptr, 0) != 1) {
        return Fail("cannot send a row", error);
    }
    // With 600 rows, Drain runs after the 256th and the 512th; the last 88 are drained by
    // EndPipeline before the IMAP state or the commit.
    if (++pending_ >= kPipelineDepth) return Drain(error);
    return true;
}

bool PostgresLedger::Drain(std::string& error) {
    // The sync closes the batch. Results then come back until PGRES_PIPELINE_SYNC.
    if (PQpipelineSync(conn_) != 1) return Fail("cannot send the rows", error);
    bool ok = true;
    std::string firstError;
    for (;;) {
        PGresult* raw = PQgetResult(conn_);
        // In pipeline mode a null result only separates one query's results from the next. It ends
        // the loop only when the connection has broken.
        if (raw == nullptr) {
            if (PQstatus(conn_) == CONNECTION_BAD) {
                ok = false;
                if (firstError.empty()) firstError = Trimmed(PQerrorMessage(conn_));
                break;
            }
            continue;  // the end of one statement's results
        }
        const Result result(raw);
        const ExecStatusType status = result.status();
        if (status == PGRES_PIPELINE_SYNC) break;
        // PQcmdTuples gives the affected row count as text: above zero counts as added, zero as
        // already known.
        if (status == PGRES_COMMAND_OK) {
            (std::atoi(PQcmdTuples(raw)) > 0 ? added_ : known_) += 1;
        } else {
            // After the first error, the later queries of the batch come back as
            // PGRES_PIPELINE_ABORTED. Only the first message is kept.
            ok = false;
            if (firstError.empty()) {
                firstError = status == PGRES_PIPELINE_ABORTED ? "the import was aborted"
                                                              : Trimmed(PQresultErrorMessage(raw));
            }
        }
    }
    pending_ = 0;
    if (!ok) error = where_ + ": " + firstError;
    return ok;
}

bool PostgresLedger::EndPipeline(std::string& error) {
    // Outside pipeline mode there is nothing queued, so this returns at once.
    if (!pipeline_) return true;
    if (!Drain(error)) return false;
    // Leaving pipeline mode requires every result to have been read, which Drain has just done.
    if (PQexitPipelineMode(conn_) != 1) return Fail("cannot end the import", error);
    pipeline_ = false;
    return true;
}

bool PostgresLedger::ReadImapState(const std::string& mailbox, std::optional<ImapState>& state, std::string& error) {
    if (!EndPipeline(error)) return false;
    const char* params[] = {mailbox.c_str()};
    const Result result(PQexecParams(conn_, SelectImapState(SqlDialect::Postgres).c_str(), 1, nullptr, params, nullptr,
                                     nullptr, 0));
    if (result.status() != PGRES_TUPLES_OK) return Fail("cannot read the IMAP state", error);
    // The state stays empty when the mailbox has no row, so the caller starts from UID 1.
    state.reset();
    if (PQntuples(result.get()) == 1) {
        // Both columns are read as decimal numbers; text that is not a number gives 0.
        state = ImapState{std::strtoull(PQgetvalue(result.get(), 0, 0), nullptr, 10),
                          std::strtoull(PQgetvalue(result.get(), 0, 1), nullptr, 10)};
    }
    return true;
}

bool PostgresLedger::WriteImapState(const std::string& mailbox, const ImapState& state, std::string& error) {
    if (!EndPipeline(error)) return false;
    // The numbers go to the server as decimal text parameters.
    const std::string validity = std::to_string(state.uidValidity);
    const std::string last = std::to_string(state.lastUid);
    const char* params[] = {mailbox.c_str(), validity.c_str(), last.c_str()};
    const Result result(PQexecParams(conn_, UpsertImapState(SqlDialect::Postgres).c_str(), 3, nullptr, params, nullptr,
                                     nullptr, 0));
    if (result.status() != PGRES_COMMAND_OK) return Fail("cannot write the IMAP state", error);
    return true;
}

bool PostgresLedger::Commit(std::string& error) {
    // Queued rows are answered first, so a failed row stops the commit.
    if (!EndPipeline(error)) return false;
    const Result result(PQexec(conn_, "COMMIT"));
    // A transaction that failed answers COMMIT with ROLLBACK.
    if (result.status() != PGRES_COMMAND_OK || std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0) {
        return Fail("cannot commit the import", error);
    }
    return true;
}

bool PostgresLedger::Export(bool all, const std::function<bool(const TableRow&)>& each, std::string& error) {
    // Single-row mode returns each row as its own PGresult, so the export never holds the whole
    // table in memory. A final PGRES_TUPLES_OK with no rows marks the end.
    if (PQsendQuery(conn_, SelectStatement(all).c_str()) != 1 || PQsetSingleRowMode(conn_) != 1) {
        return Fail("cannot read the ledger", error);
    }
    bool ok = true;
    bool wanted = true;
    std::string firstError;
    TableRow row;
    for (PGresult* raw; (raw = PQgetResult(conn_)) != nullptr;) {
        const Result result(raw);
        if (result.status() == PGRES_TUPLES_OK) continue;
        if (result.status() != PGRES_SINGLE_TUPLE) {
            ok = false;
            firstError = Trimmed(PQresultErrorMessage(raw));
            continue;
        }
        if (!wanted) continue;  // read to the end, so the connection ends cleanly
        row.received.reset();
        if (!PQgetisnull(raw, 0, 0)) row.received = result.value(0, 0);
        // A status text that StatusFromText does not know is read as NotRegistration.
        row.registration.status = StatusFromText(result.value(0, 1)).value_or(RegistrationStatus::NotRegistration);
        // Column order: 0 received, 1 status, then kFieldCount fields, then message_id and source.
        int i = 2;
        for (std::size_t f = 0; f < kFieldCount; ++f) row.registration.fields[f] = result.value(0, i++);
        row.message_id = result.value(0, i++);
        row.source = result.value(0, i++);
        // Once the callback returns false, later rows are read but not handed on.
        wanted = each(row);
    }
    if (!ok) error = where_ + ": " + firstError;
    return ok;
}

// Returns null with error set when Connect or Check fails. The unique_ptr then closes the
// connection, which rolls back any transaction Check had begun.
std::unique_ptr<RegistrationLedger> OpenLibpqLedger(const std::string& conninfo, bool forImport, std::string& error) {
    auto ledger = std::make_unique<PostgresLedger>();
    if (!ledger->Connect(conninfo, error) || !ledger->Check(forImport, error)) return nullptr;
    return ledger;
}

}  // namespace

}  // namespace decipher

REGISTER_DECIPHER_MODULE(postgres, PostgresModule) {
    // The table is static, so the pointer handed out stays valid for the life of the program.
    static const decipher::PostgresModule table{decipher::kModuleInterface, &decipher::OpenLibpqLedger};
    return &table;
}
