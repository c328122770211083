#pragma once
// One row of the vendor's table of registrations, and the table written as
// CSV (RFC 4180: quoted where needed, CR LF row ends, UTF-8, a header row).

#include "register/decipher/RegistrationReader.h"

#include <cstdio>
#include <optional>
#include <string>

namespace decipher {

struct TableRow {
    std::optional<std::string> received;  // ISO 8601 UTC
    Registration registration;
    std::string message_id;  // empty when the mail has none
    std::string source;      // the file, or FILE:LINE in an mbox
};

class CsvWriter {
public:
    // With `safeCells`, a cell that a spreadsheet would take for a formula
    // (beginning with '=', '+', '-', '@', TAB or CR) gets a single quote
    // before it, so it shows as text.
    explicit CsvWriter(std::FILE* out, bool safeCells = false) : out_(out), safeCells_(safeCells) {}
    void Header();
    // With `maskCard`, the card number shows only its last four digits.
    void Row(const TableRow& row, bool maskCard);
    // Writes what is buffered; false when the output failed.
    bool Finish();

private:
    void Cell(std::string_view text, bool last = false);
    void FlushIfFull();
    std::FILE* out_;
    bool safeCells_;
    std::string buffer_;
    bool failed_ = false;
};

}  // namespace decipher
