/*
 * Starts a program with posix_spawn, waits for it up to a timeout and collects its result.
 * RunChild builds argv and a merged environment as NUL-terminated char* arrays. It sends standard
 * input from /dev/null and standard output and error to files in workFolder. Once the child has
 * ended, Slurp reads those files back into ChildResult. OutLines splits the captured output
 * afterwards.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {
// Reads the whole file as bytes, with no newline translation.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

// getline splits on '\n' only. A trailing newline yields no extra empty line, and any '\r' stays
// in the line.
std::vector<std::string> ChildResult::OutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment, const std::filesystem::path& workFolder,
                     std::chrono::seconds timeout) {
    std::filesystem::create_directories(workFolder);
    const std::filesystem::path outFile = workFolder / "child.out";
    const std::filesystem::path errFile = workFolder / "child.err";

    // argStore owns the strings and argv points into them, so argStore must outlive the
    // posix_spawn call. argv[0] is the program path.
    std::vector<std::string> argStore{program.string()};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> merged;
    // Parent entries without '=' are skipped. The std::map then lets `environment` override any
    // key, and the result is passed in sorted key order.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [key, value] : environment) merged[key] = value;
    std::vector<std::string> envStore;
    for (const auto& [key, value] : merged) envStore.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so a child that reads input gets end-of-file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, does not search PATH, so `program` must be a path.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildResult result;
    // On spawn failure, exitCode stays -1 and out is empty.
    if (spawned != 0) {
        result.err = "could not start " + program.string();
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child runs, so this loop polls every 20 ms until the
        // deadline.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            // The blocking waitpid after SIGKILL reaps the child. In this path, exitCode stays -1
            // and signal stays 0.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.out = Slurp(outFile);
            result.err = Slurp(errFile) + "\n(killed after the timeout)";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Exactly one of these holds for a reaped child, so the other field keeps its default.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = Slurp(outFile);
    result.err = Slurp(errFile);
    return result;
}
