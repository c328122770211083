#pragma once
// The vendor's ledger of registrations: one table, one row per mail, known
// by the mail's Message-ID or else by what the registration says and when it
// was sent, so importing the same mails again, from any store, adds nothing.
// It lives in an SQLite file on the vendor's machine, or in a PostgreSQL
// database that several machines share.

#include "register/decipher/LedgerSchema.h"
#include "register/decipher/RegistrationTable.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace decipher {

// The key a mail is known by in the ledger: its Message-ID, or for a mail
// without one a digest of the registration's decoded fields, its status and
// the date it was sent. Header spacing, line ends, transfer encoding,
// character set and mbox quoting change none of these, so the same mail
// stored by other software keeps its key. The card number goes in masked, so
// the key tells no more than a masked ledger does.
std::string MailKey(const std::string& messageId, const Registration& registration,
                    const std::optional<std::string>& sentDate);

// Whether `location` names a PostgreSQL database (a postgresql:// or
// postgres:// URL, or a libpq "keyword=value" connection string) rather than
// an SQLite file.
bool IsPostgresLocation(const std::string& location);

// Where the last import from an IMAP mailbox ended.
struct ImapState {
    unsigned long long uidValidity = 0;
    unsigned long long lastUid = 0;  // the highest UID up to which every mail was read
};

class RegistrationLedger {
public:
    virtual ~RegistrationLedger() = default;
    RegistrationLedger(const RegistrationLedger&) = delete;
    RegistrationLedger& operator=(const RegistrationLedger&) = delete;

    // Opens the ledger for an import, creating it when it does not exist (an
    // SQLite file owner-only), and begins the run's one transaction. What is
    // not a ledger of this schema version, is damaged, or (a file) is not its
    // owner's alone is refused and left as it is. Nothing, with the reason in
    // `error`, on failure.
    static std::unique_ptr<RegistrationLedger> OpenForImport(const std::string& location, std::string& error);
    // Opens an existing ledger to read, with the same checks.
    static std::unique_ptr<RegistrationLedger> OpenForExport(const std::string& location, std::string& error);

    // Adds the row unless the ledger already knows `mailKey`; false on a
    // database failure, after which the run can only end.
    virtual bool Add(const std::string& mailKey, const TableRow& row, bool cardMasked, std::string& error) = 0;
    // The state of an IMAP mailbox, read and written in the run's
    // transaction, so it moves on only together with the rows.
    virtual bool ReadImapState(const std::string& mailbox, std::optional<ImapState>& state, std::string& error) = 0;
    virtual bool WriteImapState(const std::string& mailbox, const ImapState& state, std::string& error) = 0;
    // Ends the run's transaction; only then are the rows in the ledger.
    virtual bool Commit(std::string& error) = 0;
    // After Commit: how many rows the run added, and how many were known.
    std::size_t added() const { return added_; }
    std::size_t known() const { return known_; }

    // Every row in import order; "not a registration" rows only with `all`.
    // Stops when `each` returns false.
    virtual bool Export(bool all, const std::function<bool(const TableRow&)>& each, std::string& error) = 0;

protected:
    RegistrationLedger() = default;
    std::size_t added_ = 0;
    std::size_t known_ = 0;
};

std::unique_ptr<RegistrationLedger> OpenSqliteLedger(const std::string& path, bool forImport, std::string& error);
std::unique_ptr<RegistrationLedger> OpenPostgresLedger(const std::string& conninfo, bool forImport, std::string& error);

}  // namespace decipher
