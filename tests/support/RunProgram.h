#pragma once
// Runs a program of this build as a child process and collects what it printed, for the tests
// that drive the real racer binary. Arguments are passed through the shell, each quoted.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;  ///< exit status; -1 when it did not exit normally
    std::string out;  ///< standard output (and standard error too, when merged)
    std::string err;  ///< standard error, when kept apart
};

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

/// With mergeStderr, both streams go to `out` in the order they were written.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, bool mergeStderr) {
    std::string command = ShellQuote(program);
    for (const auto& a : args) command += " " + ShellQuote(a);
    char errPath[] = "/tmp/racer-test-stderr-XXXXXX";
    int fd = -1;
    if (mergeStderr) {
        command += " 2>&1";
    } else {
        fd = ::mkstemp(errPath);
        if (fd < 0) return {};
        ::close(fd);
        command += " 2>" + ShellQuote(errPath);
    }
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) run.out += buffer;
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (!mergeStderr) {
        std::ifstream in(errPath);
        std::stringstream ss;
        ss << in.rdbuf();
        run.err = ss.str();
        std::remove(errPath);
    }
    return run;
}
