// register-decipher over a large mbox: mails per second and peak memory of
// the tool for --csv and for --ledger (a first import and a repeat), beside
// grep -c over the same file as the floor; the same imports into a private
// PostgreSQL cluster started for the run. The mbox is generated into a
// temporary folder with the registration program's own message builder and
// deleted afterwards.
//
// Then 10,000 registrations (or IMAP_MAILS) delivered to a private Dovecot
// server, imported over IMAPS into an SQLite ledger, beside --maildir over the
// same Maildir.
//
//   RegisterLedgerBench [MAILS] [IMAP_MAILS]      (default 100000, about 200 MB; 10000)
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "register/core/RegistrationRecord.h"
#include "register/tests/DovecotServer.h"
#include "register/tests/PostgresCluster.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared for posix_spawnp, so each spawned tool inherits this process's environment, including
// the PostgreSQL variables set later in main.
extern char** environ;

namespace {

// Builds a distinct registration for mail n; fields with n vary between mails, the rest are fixed.
// For example n = 5 gives house number 6, flat 5 and card number 4111111110000005, since 10000000
// + n keeps eight digits for n below 90,000,000.
std::unique_ptr<reg::RegistrationRecord> Record(std::size_t n) {
    auto r = std::make_unique<reg::RegistrationRecord>();
    r->user_name = "Customer " + std::to_string(n);
    r->user_address1 = std::to_string(n % 900 + 1) + " Harbour Road";
    r->user_address2 = "Flat " + std::to_string(n % 40);
    r->user_city_state_zip = "Springfield, ST 12345";
    r->user_day_phone = "555-0100";
    r->user_evening_phone = "555-0199";
    r->user_email = "customer" + std::to_string(n) + "@home.example";
    r->user_fax = "555-0142";
    r->card_type = "VISA";
    r->card_name = "CUSTOMER " + std::to_string(n);
    r->card_number = "41111111" + std::to_string(10000000 + n);
    r->card_expiry = "12/29";
    r->company = "Acme Widgets Ltd";
    r->product = "Widget Studio";
    r->version = "2.1";
    r->contact = "Sales Department";
    r->recipient_email = "orders@acme.example";
    r->answer_heard = "Magazine";
    r->answer_purchased = "Software store";
    r->answer_used_at = "Home, Business";
    r->answer_os = "Windows 95/98, Windows NT";
    return r;
}

// Writes the mbox and returns its size in bytes.
std::uintmax_t WriteMbox(const std::string& path, std::size_t mails) {
    // Binary mode, so the bare newlines written below reach the file unchanged.
    std::ofstream out(path, std::ios::binary);
    std::string mail;
    for (std::size_t n = 0; n < mails; ++n) {
        const auto record = Record(n);
        // Each mail opens with an mbox From line, which the grep floor counts, and carries headers
        // made unique by n in the Received ids and the Message-ID.
        mail = "From customer@home.example Sat Dec 12 22:15:00 2026\n"
               "Return-Path: <customer@home.example>\n"
               "Delivered-To: orders@acme.example\n"
               "Received: from mx.acme.example (mx.acme.example [192.0.2.25])\n"
               "\tby mail.acme.example (Postfix) with ESMTPS id 4Q" + std::to_string(n) + "\n"
               "\tfor <orders@acme.example>; Sat, 12 Dec 2026 22:15:01 +0100 (CET)\n"
               "Received: from home.example (dsl-198-51-100-7.home.example [198.51.100.7])\n"
               "\tby mx.acme.example (Postfix) with SMTP id 7B" + std::to_string(n) + "\n"
               "\tfor <orders@acme.example>; Sat, 12 Dec 2026 22:15:00 +0100 (CET)\n"
               "X-Spam-Status: No, score=0.1 required=5.0 tests=MISSING_DATE,MISSING_MID autolearn=no\n"
               "X-Spam-Checker-Version: SpamAssassin 3.4.6 on mail.acme.example\n"
               "Date: Sat, 12 Dec 2026 22:15:00 +0100\n"
               "Message-ID: <reg" + std::to_string(n) + "@mx.acme.example>\n";
        // Renders the record as a registration message; 586 is the code the SysInfo test expects
        // for x86 machine names.
        const std::string text = reg::BuildRegistrationMessage(*record, 0, reg::kBuiltInCipherKey, 586).Text();
        // Carriage returns are dropped so every line of the mbox ends in a bare newline, like the
        // From line and headers above.
        for (char c : text) {
            if (c != '\r') mail += c;
        }
        // An empty line ends each mail before the next From line.
        mail += '\n';
        out << mail;
    }
    out.close();
    // Read after close, so every buffered byte is in the file.
    return std::filesystem::file_size(path);
}

// Outcome of one spawned command; status stays -1 when the spawn fails or the child does not exit
// normally, and the times then stay zero.
struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // the tool's own, user and system
    long maxRssKb = 0;
    int status = -1;
};

Run Spawn(const std::vector<std::string>& args, const std::string& outPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output, descriptor 1, goes to outPath, created or truncated, so the
    // tool's output never reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A private copy whose buffers give the writable char pointers argv needs, alive until the
    // spawn; argv ends with the null pointer posix_spawnp requires.
    std::vector<std::string> store = args;
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    Run run;
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    // posix_spawnp searches PATH for a name without a slash, as grep, sqlite3 and taskset are
    // given.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // wait4 reports the child's own resource use; on Linux ru_maxrss is in kilobytes.
    run.maxRssKb = usage.ru_maxrss;
    // Sums user and system time, each seconds plus microseconds: 1 s 250000 us user and 0 s 500000
    // us system give 1.75.
    run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
    // A child killed by a signal reports -1, the same as one never started.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Wall time decides the target; the tool's CPU time tells what a loaded
// machine took away.
void Report(const char* what, const Run& run, std::size_t mails, double target) {
    // Rates come from the given mail count, not from anything the tool reports; a target of 0
    // prints no verdict, otherwise the wall rate is compared with it.
    std::printf("%-28s %7.2f s %9.0f mails/s  cpu %6.2f s %9.0f mails/cpu-s %7.1f MB peak  exit %d%s\n", what,
                run.seconds, mails / run.seconds, run.cpuSeconds, mails / run.cpuSeconds, run.maxRssKb / 1024.0,
                run.status, target > 0 ? (mails / run.seconds >= target ? "  (target met)" : "  (below target)") : "");
}

// Odd, so MedianAndRange picks a true middle: with five runs it is the third.
constexpr int kPairs = 5;

std::string MedianAndRange(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    char text[64];
    // values.size()/2 is the middle index for an odd count and the upper of the two middles for an
    // even one; values must not be empty.
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", values[values.size() / 2], values.front(), values.back());
    return text;
}

// Returns the first three fields of /proc/loadavg, the one-, five- and fifteen-minute averages on
// Linux, ending in a newline for the caller's printf.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    // strtoul yields 0 for text that is not a number, which generates an empty mbox.
    const std::size_t mails = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    // mkdtemp replaces the XXXXXX in place, so dir becomes the folder's actual name.
    std::string dir = (std::filesystem::temp_directory_path() / "ledger-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string mbox = dir + "/registrations.mbox";
    const std::string ledger = dir + "/ledger.sqlite";
    // Not /dev/null: grep stops at its first match when it writes there.
    const std::string devNull = dir + "/out";
    std::printf("generating %zu registrations ...\n", mails);
    const auto bytes = WriteMbox(mbox, mails);
    std::printf("mbox: %.1f MB\n\n", bytes / (1024.0 * 1024.0));

    // DECIPHER_TOOL must be defined at compile time as the tool's path or name.
    const std::string tool = DECIPHER_TOOL;
    Report("grep -c (floor)", Spawn({"grep", "-c", "^From ", mbox}, devNull), mails, 0);
    Report("--csv", Spawn({tool, "--csv", "--mbox", mbox}, devNull), mails, 50000);
    const Run first = Spawn({tool, "--ledger", ledger, "--mbox", mbox}, devNull);
    Report("--ledger (first import)", first, mails, 60000);
    // The same ledger again, so every mail is already there and the run measures a repeat.
    Report("--ledger (repeat import)", Spawn({tool, "--ledger", ledger, "--mbox", mbox}, devNull), mails, 20000);
    const std::string exported = dir + "/export.csv";
    // Standard output goes to export.csv, which both sqlite3 imports below read.
    Report("--csv --ledger (export)", Spawn({tool, "--csv", "--ledger", ledger}, exported), mails, 0);
    // SQLite's own import of the same rows from that CSV: the floor for a ledger.
    const Run sqliteImport =
        Spawn({"sqlite3", dir + "/import.sqlite", ".import --csv " + exported + " registrations"}, devNull);
    Report("sqlite3 .import (same rows)", sqliteImport, mails, 0);
    // Ratios of the first import to sqlite3's; for example 3.0 s against 2.0 s prints 1.50x.
    std::printf("first import / sqlite3 .import: %.2fx wall, %.2fx cpu (target 1.5x)\n",
                first.seconds / sqliteImport.seconds, first.cpuSeconds / sqliteImport.cpuSeconds);

    // The two side by side in alternating pairs, each into a new file: the
    // machine's other work falls on both alike.
    // The import reads mails on a second thread; run once more on one CPU
    // only (taskset), its CPU time is what it costs without that help.
    std::vector<double> wallRatios, cpuRatios, ledgerWall, sqliteWall, oneCpuWallRatios, oneCpuCpuRatios;
    // Largest peak over both ledger runs of every pair, multi-CPU and pinned.
    long ledgerPeakKb = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
        // Both files go before each pair so every run is a first import into an empty file;
        // removing a missing file is not an error.
        std::filesystem::remove(dir + "/pair.sqlite");
        std::filesystem::remove(dir + "/pair-import.sqlite");
        const Run ledgerRun = Spawn({tool, "--ledger", dir + "/pair.sqlite", "--mbox", mbox}, devNull);
        const Run sqliteRun =
            Spawn({"sqlite3", dir + "/pair-import.sqlite", ".import --csv " + exported + " registrations"}, devNull);
        // Removed again so the pinned run is a first import too.
        std::filesystem::remove(dir + "/pair.sqlite");
        // taskset -c 0 pins the tool to CPU 0, so its reader thread shares one processor with the
        // rest of the import.
        const Run oneCpuRun =
            Spawn({"taskset", "-c", "0", tool, "--ledger", dir + "/pair.sqlite", "--mbox", mbox}, devNull);
        ledgerWall.push_back(ledgerRun.seconds);
        sqliteWall.push_back(sqliteRun.seconds);
        // Each pair gives its own ratio and the median is taken over those, so a slow moment that
        // hits both runs of one pair cancels out.
        wallRatios.push_back(ledgerRun.seconds / sqliteRun.seconds);
        cpuRatios.push_back(ledgerRun.cpuSeconds / sqliteRun.cpuSeconds);
        oneCpuWallRatios.push_back(oneCpuRun.seconds / sqliteRun.seconds);
        oneCpuCpuRatios.push_back(oneCpuRun.cpuSeconds / sqliteRun.cpuSeconds);
        ledgerPeakKb = std::max({ledgerPeakKb, ledgerRun.maxRssKb, oneCpuRun.maxRssKb});
    }
    std::printf("%d pairs, load average %s", kPairs, LoadAverage().c_str());
    std::printf("  first import   %s s wall (median, range); peak %.1f MB (target 10 MB)\n",
                MedianAndRange(ledgerWall).c_str(), ledgerPeakKb / 1024.0);
    std::printf("  sqlite3 .import %s s wall\n", MedianAndRange(sqliteWall).c_str());
    std::printf("  ratio          %s wall, %s cpu (target 1.5x)\n", MedianAndRange(wallRatios).c_str(),
                MedianAndRange(cpuRatios).c_str());
    std::printf("  on one CPU     %s wall, %s cpu\n", MedianAndRange(oneCpuWallRatios).c_str(),
                MedianAndRange(oneCpuCpuRatios).c_str());
    // An empty mbox measures the memory the tool needs just to start.
    std::printf("  start, no mail (--csv --mbox /dev/null): %.1f MB peak\n",
                Spawn({tool, "--csv", "--mbox", "/dev/null"}, devNull).maxRssKb / 1024.0);
    // ledger is the file of the first and repeat imports, not the per-pair files.
    std::printf("\nledger: %.1f MB; memory target 50 MB\n\n", std::filesystem::file_size(ledger) / (1024.0 * 1024.0));

    regtest::PostgresCluster cluster;
    // The rest of the PostgreSQL part runs only when the cluster reports ok.
    if (!cluster.ok()) {
        std::printf("PostgreSQL: the private cluster did not start\n");
    } else {
        // The password and sslmode variables set next reach the tool through environ, since Spawn
        // passes this process's environment on.
        cluster.CreateDatabase("bench");
        ::setenv("PGPASSWORD", regtest::PostgresCluster::kPassword, 1);
        ::setenv("PGSSLMODE", "disable", 1);
        // The cluster's URL goes to --ledger in place of a file path.
        const std::string url = cluster.Url("bench");
        Report("postgresql (first import)", Spawn({tool, "--ledger", url, "--mbox", mbox}, devNull), mails, 20000);
        // Into the same database, so the second run meets every mail already imported.
        Report("postgresql (repeat import)", Spawn({tool, "--ledger", url, "--mbox", mbox}, devNull), mails, 20000);
        Report("postgresql --csv (export)", Spawn({tool, "--csv", "--ledger", url}, devNull), mails, 0);
        std::printf("\nrows in PostgreSQL: %s", cluster.Sql("bench", "SELECT count(*) FROM registrations").c_str());
    }


    // The second argument sets the IMAP mail count; strtoul gives 0 for text that is not a number.
    const std::size_t imapMails = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
    regtest::DovecotServer server;
    if (!server.ok()) {
        std::printf("\nIMAP: the private Dovecot server did not start\n");
    } else {
        std::printf("\ndelivering %zu registrations to the IMAP server ...\n", imapMails);
        for (std::size_t n = 0; n < imapMails; ++n) {
            // No mbox From line here: each mail is delivered as its own file, with a Message-ID
            // unique by n.
            std::string mail = "Message-ID: <imap" + std::to_string(n) + "@mx.acme.example>\n";
            for (char c : reg::BuildRegistrationMessage(*Record(n), 0, reg::kBuiltInCipherKey, 586).Text()) {
                if (c != '\r') mail += c;
            }
            // File names count up from 1700000000, so each of the imapMails deliveries gets a
            // distinct name.
            server.Deliver(std::to_string(1700000000 + n) + ".M1P1.bench", mail, false);
        }
        server.Own();
        const std::string password = dir + "/imap-password";
        {
            // Written and closed in this block before chmod restricts the file to its owner.
            std::ofstream out(password);
            out << regtest::DovecotServer::kPassword << "\n";
        }
        ::chmod(password.c_str(), 0600);
        Report("--imap --ledger (IMAPS)",
               Spawn({tool, "--ledger", dir + "/imap.sqlite", "--imap", server.Url(), "--password-file", password,
                      "--cacert", server.caFile()},
                     devNull),
               imapMails, 0);
        // The same delivered mails read straight from the server's Maildir into a separate ledger,
        // for comparison with IMAPS.
        Report("--maildir --ledger (same)",
               Spawn({tool, "--ledger", dir + "/maildir.sqlite", "--maildir", server.maildir()}, devNull), imapMails, 0);
        // A second IMAPS run into imap.sqlite, where every mail is already imported; its rate is
        // still reckoned over imapMails.
        Report("--imap --ledger (nothing new)",
               Spawn({tool, "--ledger", dir + "/imap.sqlite", "--imap", server.Url(), "--password-file", password,
                      "--cacert", server.caFile()},
                     devNull),
               imapMails, 0);
    }

    // Removes the mbox, ledgers, exports and password file; the cluster and server objects are
    // destroyed only when main returns.
    std::filesystem::remove_all(dir);
    return 0;
}
