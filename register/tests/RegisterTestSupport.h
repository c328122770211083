/*
 * Supplies shared fixtures for the registration tests. TempDir and WorkingDirectory are scope
 * guards: their destructors undo what the constructors set up, a removed folder and a restored
 * current directory. FullRecord fills every field the form uses, and the sparse, free and long
 * builders start from it and change only some fields. GoldenRecord maps each name in kGoldenCases
 * to its builder, and Fixture loads the expected file that case is compared with.
 */
#pragma once
// Small helpers for the registration core tests: a temporary folder, whole
// files in and out, the working directory, and the records the golden files
// were written for.

#include "register/core/RegistrationRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace regtest {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "regcore-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the pattern's own buffer is passed.
        // It throws when no folder can be made.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Gives the owner full rights again before removing, so a test that changed the folder's
        // mode still has it cleaned up. Errors are ignored so the destructor never throws.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Only joins the name to the folder. Nothing is created or checked, so names with missing
    // subfolders are allowed.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A fatal assertion in this void helper ends only the helper; the calling test goes on
    // running.
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so an empty result does not tell
    // empty from missing.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Changes the working directory for one test and goes back afterwards.
class WorkingDirectory {
public:
    // The old directory is saved in the initializer before the change. The destructor goes back to
    // it, and construction throws if the folder does not exist.
    explicit WorkingDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// The records behind the golden files in fixtures/.
struct GoldenCase {
    const char* name;
    // Passed as the free-registration argument of WriteOrderForm. Only the "free" case sets it to
    // 1.
    std::int32_t free_registration;
    int processorType;
};

// Every field gets a non-empty value, so each optional block of the form appears. The other
// builders start from this one.
inline std::unique_ptr<reg::RegistrationRecord> FullRecord() {
    auto r = std::make_unique<reg::RegistrationRecord>();
    r->user_name = "Jane Q. Public";
    r->user_address1 = "12 Harbour Road";
    r->user_address2 = "Flat 3";
    r->user_city_state_zip = "Springfield, ST 12345";
    r->user_day_phone = "555-0100";
    r->user_evening_phone = "555-0199";
    r->user_email = "jane@home.example";
    r->user_fax = "555-0142";
    r->questions_enabled = 1;
    r->mail_server = "mail.home.example";
    r->card_type = "VISA";
    r->card_name = "JANE Q PUBLIC";
    r->card_number = "4111111111111111";
    r->card_expiry = "12/29";
    r->payment_code = '?';
    r->company = "Acme Widgets Ltd";
    r->product = "Widget Studio";
    r->version = "2.1";
    r->contact = "Sales Department";
    r->company_address1 = "1 Industrial Way";
    r->company_address2 = "Suite 400";
    r->company_address3 = "Metropolis, MT 54321";
    r->web_site = "www.acme.example";
    r->recipient_email = "orders@acme.example";
    r->company_fax = "555-0123";
    r->answer_heard = "Magazine";
    r->answer_purchased = "Software store";
    r->answer_used_at = "Home, Business";
    r->answer_os = "Windows 95/98, Windows NT";
    return r;
}

// No e-mail, contact, company, company address, fax or answers; questionnaire off.
inline std::unique_ptr<reg::RegistrationRecord> SparseRecord() {
    auto r = FullRecord();
    for (auto* field : {&r->user_email, &r->contact, &r->company, &r->user_address2, &r->company_address1,
                        &r->company_address2, &r->company_address3, &r->company_fax, &r->user_evening_phone,
                        &r->user_fax, &r->answer_heard, &r->answer_purchased, &r->answer_used_at, &r->answer_os,
                        &r->card_number}) {
        field->clear();
    }
    // With the questionnaire off and the card number cleared, the golden "sparse" file lacks those
    // parts.
    r->questions_enabled = 0;
    r->card_type = "MASTERCARD";
    r->card_name = "JQP";
    return r;
}

// A free registration: no contact, only the company name of the company block.
inline std::unique_ptr<reg::RegistrationRecord> FreeRecord() {
    // Company name, product, web site and the questionnaire stay as in FullRecord.
    auto r = FullRecord();
    for (auto* field : {&r->contact, &r->company_address1, &r->company_address2, &r->company_address3,
                        &r->company_fax, &r->recipient_email}) {
        field->clear();
    }
    return r;
}

// Every text field 255 characters long, each of its own letter.
inline std::unique_ptr<reg::RegistrationRecord> LongRecord() {
    auto r = FullRecord();
    // Each field gets 255 copies of its own letter, so any field's text can be spotted in the
    // golden output. Only the fields listed here are filled: web_site and mail_server keep
    // FullRecord's values.
    const auto fill = [](reg::Text256& field, char letter) { field = std::string(255, letter); };
    fill(r->user_name, 'a');
    fill(r->user_address1, 'b');
    fill(r->user_address2, 'c');
    fill(r->user_city_state_zip, 'd');
    fill(r->user_day_phone, 'e');
    fill(r->user_evening_phone, 'f');
    fill(r->user_email, 'g');
    fill(r->user_fax, 'h');
    fill(r->card_type, 'i');
    fill(r->card_name, 'j');
    fill(r->card_number, 'k');
    fill(r->card_expiry, 'l');
    fill(r->company, 'm');
    fill(r->product, 'n');
    fill(r->version, 'o');
    fill(r->contact, 'p');
    fill(r->company_address1, 'q');
    fill(r->company_address2, 'r');
    fill(r->company_address3, 's');
    fill(r->recipient_email, 't');
    fill(r->company_fax, 'u');
    fill(r->answer_heard, 'v');
    fill(r->answer_purchased, 'w');
    fill(r->answer_used_at, 'x');
    fill(r->answer_os, 'y');
    return r;
}

inline std::unique_ptr<reg::RegistrationRecord> GoldenRecord(const std::string& name) {
    if (name == "full") return FullRecord();
    if (name == "sparse") return SparseRecord();
    if (name == "free") return FreeRecord();
    // Any name other than the three above falls through to LongRecord rather than failing.
    return LongRecord();
}

inline const GoldenCase kGoldenCases[] = {
    {"full", 0, 586},
    {"sparse", 0, 0},
    {"free", 1, 486},
    {"long", 0, 21064},
};

// The Message-ID row of the golden mails: the wizard makes a new one for every mail.
inline constexpr char kGoldenMessageId[] = "<20261212101501.5f3a9c0e7b21d4a8@home.example>";

// FIXTURE_DIR comes from the build. A missing fixture reads as empty, by way of ReadFile.
inline std::string Fixture(const std::string& name) { return ReadFile(std::string(FIXTURE_DIR) + "/" + name); }

}  // namespace regtest
