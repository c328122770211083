#pragma once
// register-decipher started as a real child process, with no key in its
// environment unless a test gives one.
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace regtest {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool with `args`, standard input from `inputPath`, in `workDir`,
// with `extraEnv` added to the environment.
inline ToolRun RunDecipherTool(const std::vector<std::string>& args, const std::string& inputPath,
                               const TempDir& workDir, const std::vector<std::string>& extraEnv = {}) {
    const std::string outPath = workDir.file("tool.out");
    const std::string errPath = workDir.file("tool.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.path().c_str());

    std::vector<std::string> argStore = {DECIPHER_TOOL};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).starts_with("REGISTER_CIPHER_KEY=")) continue;
        envStore.emplace_back(*e);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    ToolRun run;
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, DECIPHER_TOOL, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    if (rc != 0) return run;
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

}  // namespace regtest
