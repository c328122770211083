#pragma once
// Mailboxes for the vendor tool's tests: registrations built by the
// registration program's own message builder, one mail of each kind, stored
// as mail servers store them (Maildir, mboxrd), and helpers to compare the
// tables the tool writes.
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "RegisterTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace regtest {

inline std::string Replace(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

inline std::string QuotedPrintable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            ++i;
            column = 0;
            continue;
        }
        std::string piece(1, static_cast<char>(c));
        if (c == '=' || c > 126 || (c < 32 && c != '\t')) piece = {'=', kHex[c >> 4], kHex[c & 15]};
        if (column + piece.size() > 40) {  // short lines, so soft breaks are tested too
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

inline std::string Base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
        if ((i / 3 + 1) % 19 == 0) out += "\r\n";
    }
    return out + "\r\n";
}

// The header block of a registration mail and its body, split where a mail
// reader splits them: the ATTN row opens the body.
// A server that re-encodes the body writes the MIME rows anew, so the rows the
// wizard wrote for an 8-bit mail are left out of the head.
inline std::pair<std::string, std::string> HeadAndBody(const std::string& text) {
    const std::size_t attn = text.find("ATTN - ");
    std::string head;
    std::size_t at = 0;
    while (at < attn) {
        const std::size_t end = text.find("\r\n", at) + 2;
        const std::string row = text.substr(at, end - at);
        if (row.rfind("MIME-Version:", 0) != 0 && row.rfind("Content-Type:", 0) != 0 &&
            row.rfind("Content-Transfer-Encoding:", 0) != 0)
            head += row;
        at = end;
    }
    return {head, text.substr(attn)};
}

inline std::string Delivered(int n, bool withMessageId) {
    std::string head = "Return-Path: <sender@home.example>\r\n"
                       "Received: from home.example by mx.acme.example with SMTP;\r\n"
                       " Sat, 12 Dec 2026 1" + std::to_string(n) + ":15:0" + std::to_string(n) + " +0100\r\n";
    if (withMessageId) head += "Message-ID: <reg" + std::to_string(n) + "@mx.acme.example>\r\n";
    return head;
}

struct Mail {
    std::string name;
    std::string bytes;  // CR LF, as the server received it
};

// The message as a wizard sent it before it wrote a Message-ID of its own
// (one that differs on every send), so the tables below stay the same.
inline std::string WithoutOwnMessageId(const std::string& text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find("\r\n", pos);
        end = end == std::string::npos ? text.size() : end + 2;
        const std::string row = text.substr(pos, end - pos);
        std::string name = row.substr(0, 11);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != "message-id:") out += row;
        pos = end;
    }
    return out;
}

// The mailbox every test reads: one mail of each kind.
inline std::vector<Mail> Mails() {
    const char* key = reg::kBuiltInCipherKey;
    const auto text = [](const reg::RegistrationMessage& message) { return WithoutOwnMessageId(message.Text()); };
    std::vector<Mail> mails;
    const auto full = regtest::FullRecord();
    mails.push_back({"complete", Delivered(1, true) + text(reg::BuildRegistrationMessage(*full, 0, key, 586))});

    // A free registration from a store that adds no Message-ID.
    const auto free = regtest::FreeRecord();
    mails.push_back({"free", Delivered(2, false) + text(reg::BuildRegistrationMessage(*free, 1, key, 486))});

    // Cancelled after the questionnaire rows: the void line ends the data.
    auto sparse = regtest::SparseRecord();
    sparse->card_number = "5500 0000 0000 0004";
    const auto cancelled = reg::BuildRegistrationMessage(*sparse, 0, key, 586);
    std::string cancelledText;
    for (const auto& row : cancelled.BeforeProgressMark()) cancelledText += row;
    cancelledText = WithoutOwnMessageId(cancelledText);
    cancelledText += "**** VOID - THIS REGISTRATION WAS CANCELLED BY USER ****\r\n";
    mails.push_back({"cancelled", Delivered(3, true) + cancelledText});

    // Cut short inside the card section, without the void line.
    const std::string whole = text(reg::BuildRegistrationMessage(*full, 0, key, 586));
    mails.push_back({"cutshort", Delivered(4, true) + whole.substr(0, whole.find("Expiration Date"))});

    // Re-encoded by a server: quoted-printable UTF-8 with a name outside ASCII.
    auto accented = regtest::FullRecord();
    accented->user_name = "Zo\xC3\xAB M\xC3\xBCller";
    accented->card_name = "ZO\xC3\x8B MULLER";
    accented->answer_heard = "A friend said: \"use it = love it\", so I did";
    const auto [qpHead, qpBody] = HeadAndBody(text(reg::BuildRegistrationMessage(*accented, 0, key, 586)));
    mails.push_back({"quoted", Delivered(5, true) + qpHead +
                                   "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                                   "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                                   QuotedPrintable(qpBody)});

    // Base64 in Windows-1252: "Caf\xE9" and the euro sign 0x80.
    auto cafe = regtest::FullRecord();
    cafe->user_address1 = "Caf\xE9 du Port, \x80 5";
    const auto [b64Head, b64Body] = HeadAndBody(text(reg::BuildRegistrationMessage(*cafe, 0, key, 586)));
    mails.push_back({"base64", Delivered(6, true) + b64Head +
                                   "Content-Type: text/plain; charset=windows-1252\r\n"
                                   "Content-Transfer-Encoding: base64\r\n\r\n" +
                                   Base64(b64Body)});

    // Not a registration; its body holds lines an mbox must quote.
    mails.push_back({"foreign", Delivered(7, true) +
                                    "From: news@shop.example\r\nSubject: Our offers\r\n\r\nHello,\r\n\r\n"
                                    "From the desk of the editor.\r\n>From a quoted line.\r\n"});

    // A damaged base64 body: reported, and the run goes on.
    mails.push_back({"damaged", Delivered(8, true) + "Subject: Online Registration\r\n"
                                    "Content-Transfer-Encoding: base64\r\n\r\n!!not base64!!\r\n"});
    return mails;
}

inline std::string ToLf(const std::string& text) { return Replace(text, "\r\n", "\n"); }

// Maildir/new holds the first two mails, cur/ the others, as a mail reader leaves them.
inline void WriteMaildir(const std::filesystem::path& dir, const std::vector<Mail>& mails) {
    for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(dir / sub);
    for (std::size_t i = 0; i < mails.size(); ++i) {
        const std::string name = "170000000" + std::to_string(i) + ".M1P1." + mails[i].name;
        const auto path = dir / (i < 2 ? "new" : "cur") / (i < 2 ? name : name + ":2,S");
        regtest::WriteFile(path.string(), ToLf(mails[i].bytes));
    }
}

// mboxrd: a From line before each mail, an empty line after it, and every
// body line that begins with ">*From " quoted with one more '>'.
inline void WriteMbox(const std::string& path, const std::vector<Mail>& mails) {
    std::string mbox;
    for (const auto& mail : mails) {
        mbox += "From sender@home.example Sat Dec 12 22:15:00 2026\n";
        std::string text = ToLf(mail.bytes);
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t end = text.find('\n', pos);
            const std::string_view line = std::string_view(text).substr(pos, end - pos);
            const std::size_t quotes = line.find_first_not_of('>');
            if (quotes != std::string_view::npos && line.substr(quotes).starts_with("From ")) mbox += '>';
            mbox.append(line);
            mbox += '\n';
            pos = end + 1;
        }
        mbox += '\n';
    }
    regtest::WriteFile(path, mbox);
}


// The table without its source column, which names where each mail lay.
inline std::string WithoutSource(const std::string& csv) {
    std::string out;
    std::size_t pos = 0;
    while (pos < csv.size()) {
        const std::size_t end = csv.find("\r\n", pos);
        const std::string_view row = std::string_view(csv).substr(pos, end - pos);
        std::size_t source = row.rfind(",mbox");
        if (source == std::string_view::npos) source = row.rfind(",\"Maildir/");
        if (source == std::string_view::npos) source = row.rfind(",Maildir/");
        if (source == std::string_view::npos) source = row.rfind(",imaps://");
        out.append(row.substr(0, source));
        out += "\n";
        pos = end + 2;
    }
    return out;
}

// The rows of a table in sorted order, for tables filled in another order.
inline std::string SortedRows(const std::string& csv) {
    std::vector<std::string> rows;
    std::size_t pos = 0;
    while (pos < csv.size()) {
        const std::size_t end = csv.find('\n', pos);
        rows.push_back(csv.substr(pos, end - pos));
        pos = end + 1;
    }
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const auto& row : rows) out += row + "\n";
    return out;
}

}  // namespace regtest
