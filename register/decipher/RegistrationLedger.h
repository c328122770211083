#pragma once
// The vendor's ledger of registrations: one SQLite file with one table, one
// row per mail, known by the mail's Message-ID or else by what the
// registration says and when it was sent, so importing the same mails again,
// from any store, adds nothing.

#include "register/decipher/RegistrationTable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace decipher {

inline constexpr int kLedgerSchemaVersion = 1;

// The key a mail is known by in the ledger: its Message-ID, or for a mail
// without one a digest of the registration's decoded fields, its status and
// the date it was sent. Header spacing, line ends, transfer encoding,
// character set and mbox quoting change none of these, so the same mail
// stored by other software keeps its key. The card number goes in masked, so
// the key tells no more than a masked ledger does.
std::string MailKey(const std::string& messageId, const Registration& registration,
                    const std::optional<std::string>& sentDate);

class RegistrationLedger {
public:
    ~RegistrationLedger();
    RegistrationLedger(const RegistrationLedger&) = delete;
    RegistrationLedger& operator=(const RegistrationLedger&) = delete;

    // Opens the ledger for an import, creating it (owner-only) when it does
    // not exist, and begins the run's one transaction. A file that is not a
    // ledger of this schema version, is damaged, or is not its owner's alone
    // is refused and left as it is. Nothing, with the reason in `error`, on
    // failure.
    static std::unique_ptr<RegistrationLedger> OpenForImport(const std::string& path, std::string& error);
    // Opens an existing ledger read-only, with the same checks.
    static std::unique_ptr<RegistrationLedger> OpenForExport(const std::string& path, std::string& error);

    // Adds the row unless the ledger already knows `mailKey`: 1 when added,
    // 0 when known, -1 on a database failure.
    int Add(const std::string& mailKey, const TableRow& row, bool cardMasked, std::string& error);
    bool Commit(std::string& error);

    // Every row in import order; "not a registration" rows only with `all`.
    // Stops when `each` returns false.
    bool Export(bool all, const std::function<bool(const TableRow&)>& each, std::string& error);

private:
    RegistrationLedger() = default;
    bool Check(bool writable, std::string& error);
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::string path_;
    std::string imported_;
    bool inTransaction_ = false;
};

}  // namespace decipher
