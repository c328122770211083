// register-decipher with its ledger in PostgreSQL: a private cluster started
// by each test, the tool run as a real child process against it over
// loopback TCP with a password from the environment or a password file.
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "DecipherMailboxes.h"
#include "DecipherToolRun.h"
#include "CuttingProxy.h"
#include "PostgresCluster.h"
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>


namespace {

using namespace regtest;

const std::vector<std::string> kPassword = {std::string("PGPASSWORD=") + PostgresCluster::kPassword,
                                            "PGPASSFILE=/nonexistent", "PGSSLMODE=disable"};

ToolRun RunTool(const std::vector<std::string>& args, const TempDir& dir,
            const std::vector<std::string>& env = kPassword) {
    return RunDecipherTool(args, "/dev/null", dir, env);
}

// The rows of the ledger's table; -1 when there is no such table.
long long Rows(PostgresCluster& cluster, const std::string& database) {
    if (cluster.Sql(database, "SELECT to_regclass('registrations') IS NULL") == "t\n") return -1;
    return std::atoll(cluster.Sql(database, "SELECT count(*) FROM registrations").c_str());
}

std::vector<Mail> ManyMails(int count) {
    std::vector<Mail> mails;
    const char* key = reg::kBuiltInCipherKey;
    for (int n = 0; n < count; ++n) {
        auto record = FullRecord();
        record->user_name = "Customer " + std::to_string(n);
        record->card_number = "41111111" + std::to_string(10000000 + n);
        mails.push_back({"m" + std::to_string(n), "Message-ID: <many" + std::to_string(n) + "@mx.acme.example>\r\n" +
                                                      reg::BuildRegistrationMessage(*record, 0, key, 586).Text()});
    }
    return mails;
}

TEST(RegisterDecipherPostgres, ImportRepeatAndExportAsSqliteDoes) {
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.ok());
    cluster.CreateDatabase("ledger");
    TempDir dir;
    WriteMbox(dir.file("mbox"), Mails());
    const std::string url = cluster.Url("ledger");

    const ToolRun first = RunTool({"--ledger", url, "--mbox", "mbox"}, dir);
    EXPECT_EQ(first.status, 1) << first.err;  // the damaged mail
    EXPECT_EQ(Rows(cluster, "ledger"), 6);
    EXPECT_EQ(cluster.Sql("ledger", "SELECT application, version FROM registration_ledger"), "register-decipher|1\n");
    // The same tables as an SQLite ledger, the IMAP state too.
    EXPECT_EQ(cluster.Sql("ledger", "SELECT count(*) FROM imap_state"), "0\n");

    // Again, with the password from a password file this time: nothing new.
    WriteFile(dir.file("pgpass"), "127.0.0.1:" + std::to_string(cluster.port()) + ":ledger:vendor:" +
                                      PostgresCluster::kPassword + "\n");
    ::chmod(dir.file("pgpass").c_str(), 0600);
    const ToolRun repeat = RunTool({"--ledger", url, "--mbox", "mbox"}, dir, {"PGPASSFILE=" + dir.file("pgpass"), "PGSSLMODE=disable"});
    EXPECT_EQ(repeat.status, 1) << repeat.err;
    EXPECT_EQ(Rows(cluster, "ledger"), 6);

    // The same mails through SQLite: the two exports agree byte for byte.
    ASSERT_EQ(RunTool({"--ledger", "ledger.sqlite", "--mbox", "mbox"}, dir).status, 1);
    const ToolRun fromSqlite = RunTool({"--csv", "--all", "--ledger", "ledger.sqlite"}, dir);
    const ToolRun fromPostgres = RunTool({"--csv", "--all", "--ledger", url}, dir);
    EXPECT_EQ(fromPostgres.status, 0) << fromPostgres.err;
    EXPECT_EQ(fromPostgres.out, fromSqlite.out);
    EXPECT_EQ(RunTool({"--csv", "--ledger", url}, dir).out, RunTool({"--csv", "--ledger", "ledger.sqlite"}, dir).out);
    EXPECT_NE(fromPostgres.out.find("4111111111111111"), std::string::npos);

    // A password on the command line is refused before any connection, and
    // not repeated; a wrong one is a clear failure.
    const ToolRun inUrl = RunTool({"--ledger", "postgresql://vendor:hunter2@127.0.0.1:" + std::to_string(cluster.port()) +
                                              "/ledger", "--mbox", "mbox"},
                              dir, {"PGSSLMODE=disable"});
    EXPECT_EQ(inUrl.status, 2);
    EXPECT_NE(inUrl.err.find("~/.pgpass or PGPASSWORD"), std::string::npos) << inUrl.err;
    EXPECT_EQ(inUrl.err.find("hunter2"), std::string::npos) << inUrl.err;
    const ToolRun wrong = RunTool({"--ledger", url, "--mbox", "mbox"}, dir, {"PGPASSWORD=wrong", "PGPASSFILE=/nonexistent", "PGSSLMODE=disable"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("cannot connect"), std::string::npos) << wrong.err;
    const ToolRun keywords = RunTool({"--csv", "--ledger", "host=127.0.0.1 port=" + std::to_string(cluster.port()) +
                                                          " user=vendor dbname=ledger"},
                                 dir);
    EXPECT_EQ(keywords.status, 0) << keywords.err;
    EXPECT_EQ(keywords.out, RunTool({"--csv", "--ledger", "ledger.sqlite"}, dir).out);
    EXPECT_EQ(Rows(cluster, "ledger"), 6);

    // A database without a ledger has nothing to export and is not changed.
    cluster.CreateDatabase("empty");
    const ToolRun none = RunTool({"--csv", "--ledger", cluster.Url("empty")}, dir);
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("holds no registration ledger"), std::string::npos) << none.err;
    EXPECT_EQ(Rows(cluster, "empty"), -1);
}

TEST(RegisterDecipherPostgres, RefusesAnotherVersionOrApplicationUnchanged) {
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.ok());
    TempDir dir;
    WriteMbox(dir.file("mbox"), Mails());
    cluster.CreateDatabase("newer");
    ASSERT_EQ(RunTool({"--ledger", cluster.Url("newer"), "--mbox", "mbox"}, dir).status, 1);
    cluster.Sql("newer", "UPDATE registration_ledger SET version = 2; DELETE FROM registrations WHERE status = 'complete'");
    cluster.CreateDatabase("other");
    cluster.Sql("other", "CREATE TABLE registrations (name TEXT); INSERT INTO registrations VALUES ('theirs'); "
                         "ALTER TABLE registrations OWNER TO vendor");
    const struct {
        const char* database;
        const char* says;
    } cases[] = {
        {"newer", "schema version 2"},
        {"other", "not a registration ledger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        const std::string before = cluster.Sql(c.database, "SELECT * FROM registrations ORDER BY 1");
        for (const auto& args : {std::vector<std::string>{"--ledger", cluster.Url(c.database), "--mbox", "mbox"},
                                 std::vector<std::string>{"--csv", "--ledger", cluster.Url(c.database)}}) {
            const ToolRun run = RunTool(args, dir);
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("left unchanged"), std::string::npos) << run.err;
        }
        EXPECT_EQ(cluster.Sql(c.database, "SELECT * FROM registrations ORDER BY 1"), before);
    }
}

TEST(RegisterDecipherPostgres, ConcurrentImportsAndADroppedConnection) {
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.ok());
    TempDir dir;
    // Two mailboxes that share three mails, imported at the same moment.
    const auto mails = Mails();
    WriteMbox(dir.file("early"), {mails.begin(), mails.begin() + 5});
    WriteMbox(dir.file("late"), {mails.begin() + 2, mails.end()});
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::string database = "shared" + std::to_string(round);
        cluster.CreateDatabase(database);
        const auto a = StartDecipherTool({"--ledger", cluster.Url(database), "--mbox", "early"}, "/dev/null", dir,
                                         kPassword, "a");
        const auto b = StartDecipherTool({"--ledger", cluster.Url(database), "--mbox", "late"}, "/dev/null", dir,
                                         kPassword, "b");
        const ToolRun ra = FinishDecipherTool(a);
        const ToolRun rb = FinishDecipherTool(b);
        EXPECT_EQ(ra.status, 0) << ra.err;
        EXPECT_EQ(rb.status, 1) << rb.err;  // the damaged mail is in the late one
        EXPECT_EQ(Rows(cluster, database), 6);
        EXPECT_EQ(cluster.Sql(database, "SELECT count(DISTINCT mail_key) FROM registrations"), "6\n");
    }

    // The connection dropped half-way through an import: nothing of the run
    // is in the ledger, not even its table, and the next run completes.
    WriteMbox(dir.file("many"), ManyMails(1500));
    cluster.CreateDatabase("measure");
    std::size_t whole = 0;
    {
        CuttingProxy proxy(cluster.port(), 0, CuttingProxy::kClientBytes);
        const ToolRun run = RunTool({"--ledger", cluster.Url("measure", proxy.port()), "--mbox", "many"}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        whole = proxy.forwarded();
    }
    ASSERT_EQ(Rows(cluster, "measure"), 1500);
    cluster.CreateDatabase("dropped");
    {
        CuttingProxy proxy(cluster.port(), whole / 2, CuttingProxy::kClientBytes);
        const ToolRun cut = RunTool({"--ledger", cluster.Url("dropped", proxy.port()), "--mbox", "many"}, dir);
        EXPECT_EQ(cut.status, 2);
        EXPECT_NE(cut.err.find("nothing was imported"), std::string::npos) << cut.err;
    }
    // The server notices the lost client at once on loopback; give it a moment under load.
    for (int i = 0; i < 100 && std::atoll(cluster.Sql("postgres", "SELECT count(*) FROM pg_stat_activity WHERE datname = 'dropped'").c_str()) > 0; ++i) {
        ::usleep(100000);
    }
    EXPECT_EQ(Rows(cluster, "dropped"), -1);
    const ToolRun again = RunTool({"--ledger", cluster.Url("dropped"), "--mbox", "many"}, dir);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Rows(cluster, "dropped"), 1500);
}

}  // namespace
