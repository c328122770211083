/*
 * Builds the SQL text of the ledger for either SQLite or PostgreSQL: the two CREATE TABLE
 * statements, the imap_state read and upsert, the registrations insert and the export select, plus
 * the import timestamp. The field columns come from kFieldNames in the same order in the table,
 * the insert and the select, which is what lets the insert's numbered parameters line up with
 * ForEachInsertValue. Placeholders are written ?N for SQLite and $N for PostgreSQL.
 */
#include "register/decipher/LedgerSchema.h"

#include <ctime>

namespace decipher {

namespace {

// Each field becomes ",\n  name TEXT NOT NULL"; the leading comma lets the result follow the
// status column directly.
std::string FieldColumns() {
    std::string columns;
    for (std::string_view name : kFieldNames) {
        columns += ",\n  ";
        columns += name;
        columns += " TEXT NOT NULL";
    }
    return columns;
}

}  // namespace

std::string CreateRegistrationsTable(SqlDialect dialect) {
    // An SQLite INTEGER PRIMARY KEY is a 64-bit row number handed out in
    // insert order; a PostgreSQL identity column of BIGINT is the same.
    const bool sqlite = dialect == SqlDialect::Sqlite;
    // STRICT makes SQLite enforce the declared column types as PostgreSQL does; card_number_masked
    // is kept as the integer 0 or 1.
    return std::string("CREATE TABLE registrations (\n") +
           (sqlite ? "  id INTEGER PRIMARY KEY,\n" : "  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n") +
           "  mail_key TEXT NOT NULL UNIQUE,\n"
           "  message_id TEXT,\n"
           "  source TEXT NOT NULL,\n"
           "  received TEXT,\n"
           "  imported TEXT NOT NULL,\n"
           "  status TEXT NOT NULL CHECK (status IN ('complete', 'cancelled by user', 'cut short', "
           "'not a registration'))" +
           FieldColumns() +
           ",\n  card_number_masked INTEGER NOT NULL CHECK (card_number_masked IN (0, 1))\n)" +
           (sqlite ? " STRICT" : "");
}

std::string CreateImapStateTable(SqlDialect dialect) {
    // UIDs and UIDVALIDITY are unsigned 32-bit numbers: 64-bit columns.
    const bool sqlite = dialect == SqlDialect::Sqlite;
    const char* number = sqlite ? "INTEGER" : "BIGINT";
    // Unlike registrations, this table is created only if absent, so the statement can run on a
    // ledger that already has it.
    return std::string("CREATE TABLE IF NOT EXISTS imap_state (\n") +
           "  mailbox TEXT PRIMARY KEY,\n"
           "  uid_validity " + number + " NOT NULL,\n"
           "  last_uid " + number + " NOT NULL\n)" + (sqlite ? " STRICT" : "");
}

std::string SelectImapState(SqlDialect dialect) {
    return std::string("SELECT uid_validity, last_uid FROM imap_state WHERE mailbox = ") +
           (dialect == SqlDialect::Sqlite ? "?1" : "$1");
}

std::string UpsertImapState(SqlDialect dialect) {
    const bool sqlite = dialect == SqlDialect::Sqlite;
    // The ON CONFLICT form with excluded is spelt the same in both engines, so one text serves
    // both apart from the placeholders.
    return std::string("INSERT INTO imap_state (mailbox, uid_validity, last_uid) VALUES ") +
           (sqlite ? "(?1, ?2, ?3)" : "($1, $2, $3)") +
           " ON CONFLICT (mailbox) DO UPDATE SET uid_validity = excluded.uid_validity, last_uid = excluded.last_uid";
}

std::string InsertStatement(SqlDialect dialect) {
    const char* mark = dialect == SqlDialect::Sqlite ? "?" : "$";
    std::string names = "mail_key, message_id, source, received, imported, status";
    for (std::string_view name : kFieldNames) {
        names += ", ";
        names += name;
    }
    names += ", card_number_masked";
    std::string values;
    // The count is six leading columns, then kFieldCount fields, then card_number_masked; with
    // SQLite the result reads "?1, ?2, ..." up to kInsertParameters.
    for (int n = 1; n <= kInsertParameters; ++n) {
        if (n > 1) values += ", ";
        values += mark + std::to_string(n);
    }
    // mail_key is UNIQUE, so importing a mail a second time leaves its existing row untouched.
    return "INSERT INTO registrations (" + names + ") VALUES (" + values + ") ON CONFLICT (mail_key) DO NOTHING";
}

std::string SelectStatement(bool all) {
    std::string names = "received, status";
    for (std::string_view name : kFieldNames) {
        names += ", ";
        names += name;
    }
    names += ", message_id, source";
    // id grows in insert order, so rows come back in the order they were imported.
    return "SELECT " + names + " FROM registrations" +
           (all ? "" : " WHERE status <> 'not a registration'") + " ORDER BY id";
}

std::string ImportTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // gmtime_r gives UTC without the shared buffer that gmtime uses.
    gmtime_r(&now, &tm);
    char text[32];
    // The text is always 20 characters, which fits the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace decipher
