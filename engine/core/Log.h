#pragma once
// The engine's log: error, warning and info lines with fixed texts. Lines go to every sink;
// by default one sink writes to stderr. Tests attach a LogCapture and assert on the texts.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Format.h"

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };

struct LogLine {
    LogLevel level;
    std::string text;
};

class Log {
public:
    using Sink = std::function<void(const LogLine&)>;

    static void Write(LogLevel level, std::string text);
    template <class... A>
    static void Error(std::string_view format, const A&... args) { Write(LogLevel::Error, Format(format, args...)); }
    template <class... A>
    static void Warning(std::string_view format, const A&... args) { Write(LogLevel::Warning, Format(format, args...)); }
    template <class... A>
    static void Info(std::string_view format, const A&... args) { Write(LogLevel::Info, Format(format, args...)); }

    /// Adds a sink; returns a token for RemoveSink. Sinks may be called from any thread.
    static int AddSink(Sink sink);
    static void RemoveSink(int token);
    /// Lowest level written to stderr (default Info; RACER_LOG_LEVEL=warning|error raises it).
    static void SetConsoleLevel(LogLevel level);
    static void SetConsoleEnabled(bool enabled);
    /// Counts of lines written at each level since start.
    static int Count(LogLevel level);
};

/// Collects every log line while it lives. Not thread-safe to read while others write.
class LogCapture {
public:
    explicit LogCapture(bool silenceConsole = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const;
    /// Number of lines at `level` whose text equals `text` exactly.
    int Count(LogLevel level, const std::string& text) const;
    /// Number of lines at `level` containing `part`.
    int CountContaining(LogLevel level, const std::string& part) const;
    int CountLevel(LogLevel level) const;
    bool Has(LogLevel level, const std::string& text) const { return Count(level, text) > 0; }
    void Clear();

private:
    mutable std::mutex m_Mutex;
    std::vector<LogLine> m_Lines;
    int m_Token;
    bool m_Silenced;
};
