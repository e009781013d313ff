/*
 * Counts each line, then passes it to stderr and to the registered sinks. The level filter and
 * muting affect stderr alone, so sinks and counts see every line. One process-wide state holds it
 * all, with a mutex guarding everything but the atomic counts. A LogCapture is a sink that stores
 * lines under its own mutex and can mute stderr while it lives.
 */
#include "engine/core/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

struct LogState {
    std::mutex mutex;
    std::map<int, Log::Sink> sinks;
    int nextToken = 1;
    LogLevel consoleLevel = LogLevel::Info;
    // Above zero mutes stderr. It is a count so that silencing captures can nest: with two alive
    // it is 2, and ending one leaves 1, still muted.
    int consoleMuted = 0;
    std::atomic<int> counts[3] = {0, 0, 0};
    LogState() {
        // The match is exact and lower-case; other values leave Info in force.
        if (const char* env = std::getenv("RACER_LOG_LEVEL")) {
            if (std::strcmp(env, "warning") == 0) consoleLevel = LogLevel::Warning;
            if (std::strcmp(env, "error") == 0) consoleLevel = LogLevel::Error;
        }
    }
};

LogState& State() {
    // Built on first use, so logging works even from another file's static initialiser.
    static LogState state;
    return state;
}

const char* Prefix(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "error: ";
        case LogLevel::Warning: return "warning: ";
        default: return "";
    }
}

}  // namespace

void Log::Write(LogLevel level, std::string text) {
    LogState& s = State();
    s.counts[static_cast<int>(level)]++;
    LogLine line{level, std::move(text)};
    std::vector<Sink> sinks;
    bool toConsole;
    {
        std::lock_guard lock(s.mutex);
        // Copied so that sinks run after the lock is released: one that logs would otherwise lock
        // this non-recursive mutex twice.
        for (auto& [token, sink] : s.sinks) sinks.push_back(sink);
        // With the console level at Error (2), a Warning (1) fails this test yet still reaches the
        // sinks.
        toConsole = s.consoleMuted == 0 && level >= s.consoleLevel;
    }
    if (toConsole) std::fprintf(stderr, "%s%s\n", Prefix(level), line.text.c_str());
    for (auto& sink : sinks) sink(line);
}

int Log::AddSink(Sink sink) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    // Tokens are not reused, so a stale one erases nothing in RemoveSink.
    int token = s.nextToken++;
    s.sinks[token] = std::move(sink);
    return token;
}

void Log::RemoveSink(int token) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(token);
}

void Log::SetConsoleLevel(LogLevel level) {
    std::lock_guard lock(State().mutex);
    State().consoleLevel = level;
}

void Log::SetConsoleEnabled(bool enabled) {
    std::lock_guard lock(State().mutex);
    State().consoleMuted = enabled ? 0 : 1;
}

int Log::Count(LogLevel level) { return State().counts[static_cast<int>(level)]; }

LogCapture::LogCapture(bool silenceConsole) : m_Silenced(silenceConsole) {
    m_Token = Log::AddSink([this](const LogLine& line) {
        std::lock_guard lock(m_Mutex);
        m_Lines.push_back(line);
    });
    if (m_Silenced) {
        std::lock_guard lock(State().mutex);
        State().consoleMuted++;
    }
}

LogCapture::~LogCapture() {
    Log::RemoveSink(m_Token);
    if (m_Silenced) {
        std::lock_guard lock(State().mutex);
        State().consoleMuted--;
    }
}

std::vector<LogLine> LogCapture::Lines() const {
    std::lock_guard lock(m_Mutex);
    return m_Lines;
}

int LogCapture::Count(LogLevel level, const std::string& text) const {
    std::lock_guard lock(m_Mutex);
    return static_cast<int>(std::count_if(m_Lines.begin(), m_Lines.end(),
                                          [&](const LogLine& l) { return l.level == level && l.text == text; }));
}

// An empty part matches every line at the level.
int LogCapture::CountContaining(LogLevel level, const std::string& part) const {
    std::lock_guard lock(m_Mutex);
    return static_cast<int>(std::count_if(m_Lines.begin(), m_Lines.end(), [&](const LogLine& l) {
        return l.level == level && l.text.find(part) != std::string::npos;
    }));
}

int LogCapture::CountLevel(LogLevel level) const {
    std::lock_guard lock(m_Mutex);
    return static_cast<int>(
        std::count_if(m_Lines.begin(), m_Lines.end(), [&](const LogLine& l) { return l.level == level; }));
}

void LogCapture::Clear() {
    std::lock_guard lock(m_Mutex);
    m_Lines.clear();
}
