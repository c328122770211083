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

// The tool started and not yet waited for; its output goes to files named
// after `tag` in the work folder.
struct StartedTool {
    pid_t pid = -1;
    std::string outPath;
    std::string errPath;
};

// Starts the tool (the built one, unless `tool` names a copy) with `args`,
// standard input from `inputPath` and standard output to `outputPath` (a file
// in `workDir` when empty), in `workDir`, with `extraEnv` added to the environment.
inline StartedTool StartDecipherTool(const std::vector<std::string>& args, const std::string& inputPath,
                                     const TempDir& workDir, const std::vector<std::string>& extraEnv = {},
                                     const std::string& tag = "tool", const std::string& outputPath = {},
                                     const std::string& tool = DECIPHER_TOOL) {
    StartedTool started;
    started.outPath = outputPath.empty() ? workDir.file(tag + ".out") : outputPath;
    started.errPath = workDir.file(tag + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.path().c_str());

    std::vector<std::string> argStore = {tool};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (entry.starts_with("REGISTER_CIPHER_KEY=")) continue;
        // What the test gives replaces what the test program had.
        bool replaced = false;
        for (const auto& extra : extraEnv) {
            const std::size_t eq = extra.find('=');
            replaced = replaced || entry.substr(0, entry.find('=') + 1) == std::string_view(extra).substr(0, eq + 1);
        }
        if (!replaced) envStore.emplace_back(entry);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int rc = posix_spawn(&started.pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    if (rc != 0) started.pid = -1;
    return started;
}

inline ToolRun FinishDecipherTool(const StartedTool& started) {
    ToolRun run;
    if (started.pid < 0) return run;
    int wstatus = 0;
    ::waitpid(started.pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.out = ReadFile(started.outPath);
    run.err = ReadFile(started.errPath);
    return run;
}

// Runs the tool with `args`, standard input from `inputPath`, in `workDir`,
// with `extraEnv` added to the environment.
inline ToolRun RunDecipherTool(const std::vector<std::string>& args, const std::string& inputPath,
                               const TempDir& workDir, const std::vector<std::string>& extraEnv = {}) {
    return FinishDecipherTool(StartDecipherTool(args, inputPath, workDir, extraEnv));
}

}  // namespace regtest
