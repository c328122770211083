#pragma once
// The ledger's table, the same in every engine: its columns, and the fixed
// statements that write and read it. Column names are this program's own
// constants; mail text only ever reaches a database as bound parameters.

#include "register/decipher/RegistrationTable.h"

#include <string>
#include <string_view>

namespace decipher {

inline constexpr int kLedgerSchemaVersion = 1;

enum class SqlDialect { Sqlite, Postgres };

// CREATE TABLE registrations (...), with the engine's spelling of the id.
std::string CreateRegistrationsTable(SqlDialect dialect);

// CREATE TABLE IF NOT EXISTS imap_state: per IMAP mailbox its UIDVALIDITY
// and the highest UID imported, so the next run fetches only newer mail.
std::string CreateImapStateTable(SqlDialect dialect);
// One mailbox's state: parameter 1 the mailbox; reads uid_validity, last_uid.
std::string SelectImapState(SqlDialect dialect);
// Sets one mailbox's state: parameters mailbox, uid_validity, last_uid.
std::string UpsertImapState(SqlDialect dialect);

// The insert of one row that does nothing when the mail key is known;
// parameters 1 to kInsertParameters, in the order ForEachInsertValue gives.
std::string InsertStatement(SqlDialect dialect);
inline constexpr int kInsertParameters = 6 + static_cast<int>(kFieldCount) + 1;

// What the insert's values need beyond the row, kept by the caller for as
// long as the database may read the bound values.
struct InsertScratch {
    std::string status;
    std::string maskedCard;
};

// Calls `bind(index, value)` for every parameter of InsertStatement, index
// from 1; `value` is null for SQL NULL. The values live as long as the row,
// `imported` and `scratch`.
template <typename Bind>
void ForEachInsertValue(const std::string& mailKey, const TableRow& row, bool cardMasked, const std::string& imported,
                        InsertScratch& scratch, Bind&& bind) {
    bind(1, &mailKey);
    bind(2, row.message_id.empty() ? nullptr : &row.message_id);
    bind(3, &row.source);
    bind(4, row.received ? &*row.received : nullptr);
    bind(5, &imported);
    scratch.status = StatusText(row.registration.status);
    bind(6, &scratch.status);
    int index = 7;
    for (std::size_t f = 0; f < kFieldCount; ++f, ++index) {
        if (cardMasked && static_cast<Field>(f) == Field::card_number) {
            scratch.maskedCard = MaskCardNumber(row.registration.fields[f]);
            bind(index, &scratch.maskedCard);
        } else {
            bind(index, &row.registration.fields[f]);
        }
    }
    static const std::string kMasked = "1";
    static const std::string kFull = "0";
    bind(index, cardMasked ? &kMasked : &kFull);
}

// The columns Export reads, in this order: received, status, the fields,
// message_id, source; every row, or all but "not a registration", by id.
std::string SelectStatement(bool all);

// The time of an import, as ISO 8601 UTC.
std::string ImportTime();

}  // namespace decipher
