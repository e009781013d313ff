/*
 * Parses a text of automation commands and plays them back through UiDriver, at most one finished
 * command per frame. LoadText checks names, argument counts and numbers up front, which lets Run
 * index its arguments and ignore the results of its number conversions. BeginFrame hands the
 * command at m_Next to Run and moves on when it returns true. A false result with an error text
 * ends the script through Fail, and a false result without one means the same command is tried
 * again next frame. m_WaitStart holds the time of a command's first try and is reset to -1 when
 * the command completes.
 */
#include "engine/ui/UiScript.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/ui/UiDriver.h"

namespace {

// Seconds a wait-open, wait-closed, wait-text or wait-text-part may take when the script gives no
// time-out of its own.
constexpr double kDefaultTimeout = 10.0;

struct Spec {
    int minArgs, maxArgs;
    const char* usage;
};

// The table of accepted commands. A new command needs an entry here as well as a branch in Run,
// and minArgs must cover each argument that Run reads without checking a.size().
const std::map<std::string, Spec>& Specs() {
    static const std::map<std::string, Spec> specs = {
        {"click", {1, 1, "click PATH"}},
        {"submit", {0, 1, "submit [PATH]"}},
        {"select", {1, 1, "select PATH"}},
        {"nav", {1, 2, "nav up|down|left|right [COUNT]"}},
        {"back", {0, 0, "back"}},
        {"type", {1, 2, "type [PATH] \"TEXT\""}},
        {"set", {2, 2, "set PATH VALUE"}},
        {"wait", {1, 1, "wait SECONDS"}},
        {"wait-open", {1, 2, "wait-open PATH [SECONDS]"}},
        {"wait-closed", {1, 2, "wait-closed PATH [SECONDS]"}},
        {"wait-text", {1, 2, "wait-text \"TEXT\" [SECONDS]"}},
        {"wait-text-part", {1, 2, "wait-text-part \"TEXT\" [SECONDS]"}},
        {"expect-text", {2, 2, "expect-text PATH \"TEXT\""}},
        {"expect-open", {1, 1, "expect-open PATH"}},
        {"expect-closed", {1, 1, "expect-closed PATH"}},
        {"print", {1, 1, "print PATH"}},
        {"quit", {0, 1, "quit [CODE]"}},
    };
    return specs;
}

// Splits one line into tokens at spaces, tabs and carriage returns, so files with Windows line
// ends parse too. A quoted token may be empty and still counts as an argument; an unclosed quote
// fails the line.
bool Tokenize(const std::string& line, std::vector<std::string>& out, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // Starts a comment only where a token would begin: "a#b" stays one token, and a # inside
        // quotes is plain text.
        if (line[i] == '#') break;
        std::string tok;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '\\' && i < line.size()) {
                    char n = line[i++];
                    tok += n == 'n' ? '\n' : n;
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    tok += c;
                }
            }
            if (!closed) {
                error = "a quoted text is not closed";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') tok += line[i++];
        }
        out.push_back(tok);
    }
    return true;
}

// Accepts a whole string that reads as a number from 0 up to, but not including, 1e7. "5s" fails
// because parsing stops at the s, and NaN and infinity fail the range test. The upper limit also
// keeps later casts to int in range. out is written even when the result is false.
bool ToNumber(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0' && out >= 0 && out < 1e7;
}

bool ToDirection(const std::string& s, MoveDirection& d) {
    if (s == "up") d = MoveDirection::Up;
    else if (s == "down") d = MoveDirection::Down;
    else if (s == "left") d = MoveDirection::Left;
    else if (s == "right") d = MoveDirection::Right;
    else return false;
    return true;
}

}  // namespace

bool UiScript::Load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return LoadText(ss.str(), path, error);
}

// Collects the commands in a local list and replaces the members only after the last line has
// passed, so a failed load leaves an earlier script and its position as they were. Success rewinds
// to the first command and clears the failed state.
bool UiScript::LoadText(const std::string& text, const std::string& sourceName, std::string& error) {
    std::vector<Command> commands;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> tokens;
        std::string why;
        auto fail = [&](const std::string& reason) {
            error = sourceName + ":" + std::to_string(number) + ": " + reason;
            return false;
        };
        if (!Tokenize(line, tokens, why)) return fail(why);
        if (tokens.empty()) continue;
        // Keeps the 1-based line number, counting blank and comment lines, so that run-time errors
        // point at the right place in the source.
        Command c{number, tokens[0], {tokens.begin() + 1, tokens.end()}};
        auto it = Specs().find(c.Name);
        if (it == Specs().end()) return fail("unknown command \"" + c.Name + "\"");
        const Spec& spec = it->second;
        const int n = static_cast<int>(c.Args.size());
        if (n < spec.minArgs || n > spec.maxArgs) return fail(std::string("expected: ") + spec.usage);
        double number2 = 0;
        MoveDirection dir;
        if (c.Name == "nav" && (!ToDirection(c.Args[0], dir) || (n == 2 && (!ToNumber(c.Args[1], number2) || number2 < 1))))
            return fail(std::string("expected: ") + spec.usage);
        if (c.Name == "wait" && !ToNumber(c.Args[0], number2)) return fail("wait needs a number of seconds");
        // The prefix test covers the four wait-... commands but not plain "wait", whose single
        // argument is checked above.
        if (c.Name.rfind("wait-", 0) == 0 && n == 2 && !ToNumber(c.Args[1], number2))
            return fail("the time-out is a number of seconds");
        if (c.Name == "quit" && n == 1 && (!ToNumber(c.Args[0], number2) || number2 > 255))
            return fail("the exit code is a number from 0 to 255");
        commands.push_back(std::move(c));
    }
    m_Source = sourceName;
    m_Commands = std::move(commands);
    m_Next = 0;
    m_Failed = false;
    m_WaitStart = -1.0;
    return true;
}

bool UiScript::Install(World& world, const std::string& path, std::string& error) {
    auto script = std::make_unique<UiScript>();
    if (!script->Load(path, error)) return false;
    world.AddSystem(std::move(script), kSystemOrder);
    return true;
}

void UiScript::Fail(const Command& c, const std::string& reason) {
    m_Failed = true;
    // Moving past the last command makes Finished() true as well, so a caller must ask Failed() to
    // tell an error from a normal end.
    m_Next = m_Commands.size();
    Log::Error("ui-script: {0}:{1}: {2}", m_Source, c.Line, reason);
    Application::Quit(kFailureExitCode);
}

void UiScript::BeginFrame() {
    // Also stops once a quit has been requested, so no further commands run while the game is
    // shutting down.
    if (m_Failed || Finished() || Application::QuitRequested()) return;
    const Command& c = m_Commands[m_Next];
    std::string error;
    if (Run(c, error)) {
        ++m_Next;
        m_WaitStart = -1.0;
        if (Finished() && !m_Failed) Log::Info("ui-script: {0}: done", m_Source);
    } else if (!error.empty()) {
        Fail(c, error);
    }
}

bool UiScript::Run(const Command& c, std::string& error) {
    const auto& a = c.Args;
    const double now = Time::RealTime();
    // Set on the first try only; later frames keep the value, so elapsed time counts from when the
    // command began.
    if (m_WaitStart < 0) m_WaitStart = now;
    // The condition is tested before the clock, so a time-out of 0 still succeeds if the condition
    // already holds and otherwise fails in the same frame. Until the time-out it returns false
    // with error left empty, which BeginFrame takes as "try again".
    auto waitFor = [&](bool done, const std::string& what, size_t timeoutArg) {
        if (done) return true;
        double timeout = kDefaultTimeout;
        if (a.size() > timeoutArg) ToNumber(a[timeoutArg], timeout);
        if (now - m_WaitStart >= timeout) {
            std::ostringstream t;
            t << timeout;
            error = "timed out after " + t.str() + " s waiting for " + what;
        }
        return false;
    };
    if (c.Name == "click") return UiDriver::Click(a[0], error);
    if (c.Name == "submit") {
        if (a.empty()) {
            UiDriver::SubmitFocused();
            return true;
        }
        return UiDriver::Submit(a[0], error);
    }
    if (c.Name == "select") return UiDriver::Select(a[0], error);
    if (c.Name == "nav") {
        MoveDirection d = MoveDirection::None;
        ToDirection(a[0], d);
        double count = 1;
        if (a.size() == 2) ToNumber(a[1], count);
        // All the moves happen within this one frame. A fractional count is cut down, so 2.9 moves
        // twice.
        for (int i = 0; i < static_cast<int>(count); ++i) UiDriver::Navigate(d);
        return true;
    }
    if (c.Name == "back") {
        UiDriver::Back();
        return true;
    }
    if (c.Name == "type") return a.size() == 2 ? UiDriver::Type(a[0], a[1], error) : UiDriver::Type("", a[0], error);
    if (c.Name == "set") return UiDriver::SetValue(a[0], a[1], error);
    if (c.Name == "wait") {
        double s = 0;
        ToNumber(a[0], s);
        // The small tolerance keeps rounding in the subtraction from costing an extra frame. "wait
        // 0" is done on its first try.
        return now - m_WaitStart >= s - 1e-9;
    }
    if (c.Name == "wait-open") return waitFor(UiDriver::IsOpen(a[0]), "\"" + a[0] + "\" to open", 1);
    if (c.Name == "wait-closed") return waitFor(!UiDriver::IsOpen(a[0]), "\"" + a[0] + "\" to close", 1);
    if (c.Name == "wait-text") return waitFor(UiDriver::TextShown(a[0]), "the text \"" + a[0] + "\"", 1);
    if (c.Name == "wait-text-part") return waitFor(UiDriver::TextShown(a[0], true), "a text with \"" + a[0] + "\"", 1);
    // The expect commands look once and fail at once; a script that has to give the screen time
    // puts a wait command before them.
    if (c.Name == "expect-text") {
        auto t = UiDriver::ReadText(a[0]);
        if (!t) error = "no text at \"" + a[0] + "\"";
        else if (*t != a[1]) error = "\"" + a[0] + "\" shows \"" + *t + "\", expected \"" + a[1] + "\"";
        return error.empty();
    }
    if (c.Name == "expect-open") {
        if (!UiDriver::IsOpen(a[0])) error = "\"" + a[0] + "\" is not open";
        return error.empty();
    }
    if (c.Name == "expect-closed") {
        if (UiDriver::IsOpen(a[0])) error = "\"" + a[0] + "\" is open";
        return error.empty();
    }
    if (c.Name == "print") {
        auto t = UiDriver::ReadText(a[0]);
        if (!t) {
            error = "no text at \"" + a[0] + "\"";
            return false;
        }
        Log::Info("ui-script: {0} = \"{1}\"", a[0], *t);
        return true;
    }
    if (c.Name == "quit") {
        double code = 0;
        if (!a.empty()) ToNumber(a[0], code);
        Log::Info("ui-script: {0}: quit", m_Source);
        Application::Quit(static_cast<int>(code));
        // BeginFrame adds one after this returns, which lands exactly on the end. In a script of 5
        // commands m_Next becomes 4 here and then 5, so whatever follows the quit is skipped.
        m_Next = m_Commands.size() - 1;
        return true;
    }
    error = "unknown command \"" + c.Name + "\"";
    return false;
}
