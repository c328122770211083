/*
 * Builds CSV text in a memory buffer one cell at a time. Header and Row write the cells in the
 * same order: received, status, every field in kFieldNames order, message_id, then source. Text
 * reaches the FILE only through Finish, which Row calls once 64 KiB has gathered and which the
 * caller must call at the end.
 */
#include "register/decipher/RegistrationTable.h"

namespace decipher {

void CsvWriter::Cell(std::string_view text, bool last) {
    // With safeCells, "-5" is written as '-5, and "=A1,B", which also needs quoting, is written as
    // "'=A1,B" with the mark inside the quotes.
    const bool formula = safeCells_ && !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        if (formula) buffer_ += '\'';
        buffer_.append(text);
    } else {
        buffer_ += '"';
        if (formula) buffer_ += '\'';
        // Each double quote is doubled, so a"b becomes "a""b".
        for (char c : text) {
            if (c == '"') buffer_ += '"';
            buffer_ += c;
        }
        buffer_ += '"';
    }
    buffer_.append(last ? "\r\n" : ",");
}

void CsvWriter::Header() {
    Cell("received");
    Cell("status");
    for (std::string_view name : kFieldNames) Cell(name);
    Cell("message_id");
    Cell("source", true);
}

void CsvWriter::Row(const TableRow& row, bool maskCard) {
    Cell(row.received.value_or(""));
    Cell(StatusText(row.registration.status));
    for (std::size_t f = 0; f < kFieldCount; ++f) {
        // Only the card number is masked; the expiry and the name pass as they are.
        if (maskCard && static_cast<Field>(f) == Field::card_number) {
            Cell(MaskCardNumber(row.registration.fields[f]));
        } else {
            Cell(row.registration.fields[f]);
        }
    }
    Cell(row.message_id);
    Cell(row.source, true);
    FlushIfFull();
}

void CsvWriter::FlushIfFull() {
    if (buffer_.size() >= 64 * 1024) Finish();
}

bool CsvWriter::Finish() {
    // failed_ is never cleared, so after one failed write or flush every later Finish returns
    // false.
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) failed_ = true;
    buffer_.clear();
    if (std::fflush(out_) != 0) failed_ = true;
    return !failed_;
}

}  // namespace decipher
