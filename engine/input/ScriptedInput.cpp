/*
 * Turns direct calls and timed replay text into events on an InputState. Both sources become
 * closures: the calls queue theirs in m_Pending, while the loader parses lines into m_Timed.
 * Nothing touches the state until Poll, which runs the pending closures first and then the replay
 * events that are due. Replay time is measured from the first Poll that finds unplayed events
 * after a load.
 */
#include "engine/input/ScriptedInput.h"

#include <charconv>
#include <fstream>
#include <sstream>

void ScriptedInput::Poll(InputState& state, double realTime) {
    // The queue is moved into a local before it runs, so a call made from inside an event lands in
    // the next poll and does not grow the vector being walked. The clear() puts the moved-from
    // vector into a known empty state.
    auto pending = std::move(m_Pending);
    m_Pending.clear();
    for (auto& e : pending) e(state);
    // Returning before the clock starts matters: polls made without a replay must not fix the
    // start time of one loaded later.
    if (m_Next >= m_Timed.size()) return;
    // The first poll with a replay becomes time zero, so an event at 0 plays in that same poll.
    if (!m_Started) {
        m_Started = true;
        m_StartTime = realTime;
    }
    // Plays everything that has come due, in file order, so a long frame catches up in one poll.
    // The small tolerance absorbs rounding: started at 10.0 and polled at 10.5, t is 0.5 and an
    // event at 0.5 plays even if the subtraction comes out slightly low.
    double t = realTime - m_StartTime;
    while (m_Next < m_Timed.size() && m_Timed[m_Next].time <= t + 1e-6) m_Timed[m_Next++].event(state);
}

void ScriptedInput::PressKey(KeyCode k) { Queue([k](InputState& s) { s.KeyEvent(k, true); }); }
void ScriptedInput::ReleaseKey(KeyCode k) { Queue([k](InputState& s) { s.KeyEvent(k, false); }); }
// Both edges share one closure, so no poll can fall between them and the key ends up released.
void ScriptedInput::TapKey(KeyCode k) {
    Queue([k](InputState& s) {
        s.KeyEvent(k, true);
        s.KeyEvent(k, false);
    });
}
void ScriptedInput::ConnectController(int pad) { Queue([pad](InputState& s) { s.ControllerAdded(pad); }); }
void ScriptedInput::DisconnectController(int pad) { Queue([pad](InputState& s) { s.ControllerRemoved(pad); }); }
void ScriptedInput::PressButton(int pad, ControllerButton b) {
    Queue([pad, b](InputState& s) { s.ControllerButtonEvent(pad, b, true); });
}
void ScriptedInput::ReleaseButton(int pad, ControllerButton b) {
    Queue([pad, b](InputState& s) { s.ControllerButtonEvent(pad, b, false); });
}
void ScriptedInput::TapButton(int pad, ControllerButton b) {
    Queue([pad, b](InputState& s) {
        s.ControllerButtonEvent(pad, b, true);
        s.ControllerButtonEvent(pad, b, false);
    });
}
void ScriptedInput::SetAxis(int pad, ControllerAxis a, float v) {
    Queue([pad, a, v](InputState& s) { s.ControllerAxisEvent(pad, a, v); });
}
void ScriptedInput::MoveMouse(Vector2 p) { Queue([p](InputState& s) { s.MouseMove(p); }); }
void ScriptedInput::PressMouse(int b) { Queue([b](InputState& s) { s.MouseButtonEvent(b, true); }); }
void ScriptedInput::ReleaseMouse(int b) { Queue([b](InputState& s) { s.MouseButtonEvent(b, false); }); }
void ScriptedInput::TouchEvent(int id, TouchPhase ph, Vector2 p) {
    Queue([id, ph, p](InputState& s) { s.TouchEvent(id, ph, p); });
}
// The lambda holds its own copy of the text, because it runs in a later Poll when the caller's
// string may be gone.
void ScriptedInput::TypeText(const std::string& utf8) {
    Queue([utf8](InputState& s) { s.TextEvent(utf8); });
}
void ScriptedInput::ScrollMouse(Vector2 steps) {
    Queue([steps](InputState& s) { s.MouseWheel(steps); });
}
void ScriptedInput::SetAcceleration(Vector3 g) { Queue([g](InputState& s) { s.SetAcceleration(g); }); }
void ScriptedInput::SetHasAccelerometer(bool has) { Queue([has](InputState& s) { s.SetHasAccelerometer(has); }); }

// ---- replay files -----------------------------------------------------------------------------

namespace {

// Succeeds only if the number takes up the whole word: "1.5" passes, "1.5x" and an empty word
// fail. from_chars ignores the locale, so the decimal separator is a point on every machine.
bool ParseFloat(const std::string& s, float& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}
bool ParseDouble(const std::string& s, double& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}
bool ParseInt(const std::string& s, int& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// 0: up, 1: down, 2: tap, -1: none of these
int ParseEdge(const std::string& s) {
    if (s == "up") return 0;
    if (s == "down") return 1;
    if (s == "tap") return 2;
    return -1;
}

// Leaves `out` untouched when the word is unknown, so callers must check the result before using
// it.
bool ParsePhase(const std::string& s, TouchPhase& out) {
    if (s == "began") out = TouchPhase::Began;
    else if (s == "moved") out = TouchPhase::Moved;
    else if (s == "stationary") out = TouchPhase::Stationary;
    else if (s == "ended") out = TouchPhase::Ended;
    else if (s == "canceled") out = TouchPhase::Canceled;
    else return false;
    return true;
}

using Event = std::function<void(InputState&)>;

// Parses one command (the words after the time); on failure sets `why`.
bool ParseCommand(const std::vector<std::string>& w, Event& e, std::string& why) {
    // The count includes the command word itself, so "key Space tap" needs 3. Checking it first
    // also makes the later w[1], w[2] reads valid.
    auto need = [&](size_t n, const char* usage) {
        if (w.size() == n) return true;
        why = std::string("expected \"") + usage + "\"";
        return false;
    };
    // There is at least one word here, because LoadReplayText rejects a line that holds only a
    // time.
    const std::string& cmd = w[0];
    if (cmd == "key") {
        if (!need(3, "key <Key> down|up|tap")) return false;
        auto k = KeyFromName(w[1]);
        if (!k) { why = "unknown key \"" + w[1] + "\""; return false; }
        int edge = ParseEdge(w[2]);
        if (edge < 0) { why = "expected down, up or tap, got \"" + w[2] + "\""; return false; }
        KeyCode key = *k;
        // Down (1) passes only the first test, up (0) only the second, and tap (2) both. The press
        // must come before the release, or a tap would leave the key held.
        e = [key, edge](InputState& s) {
            if (edge != 0) s.KeyEvent(key, true);
            if (edge != 1) s.KeyEvent(key, false);
        };
        return true;
    }
    if (cmd == "pad") {
        int pad = 0;
        // Only a minimum is checked here, enough to read w[2]; each subcommand then checks its own
        // exact count.
        if (w.size() < 3 || !ParseInt(w[1], pad)) { why = "expected \"pad <number> ...\""; return false; }
        if (w[2] == "connect" || w[2] == "disconnect") {
            if (!need(3, "pad <number> connect|disconnect")) return false;
            bool on = w[2] == "connect";
            e = [pad, on](InputState& s) { on ? s.ControllerAdded(pad) : s.ControllerRemoved(pad); };
            return true;
        }
        if (w[2] == "button") {
            if (!need(5, "pad <number> button <Button> down|up|tap")) return false;
            auto b = ButtonFromName(w[3]);
            if (!b) { why = "unknown controller button \"" + w[3] + "\""; return false; }
            int edge = ParseEdge(w[4]);
            if (edge < 0) { why = "expected down, up or tap, got \"" + w[4] + "\""; return false; }
            ControllerButton btn = *b;
            // Same edge scheme as for keys: a tap passes both tests and presses before it
            // releases.
            e = [pad, btn, edge](InputState& s) {
                if (edge != 0) s.ControllerButtonEvent(pad, btn, true);
                if (edge != 1) s.ControllerButtonEvent(pad, btn, false);
            };
            return true;
        }
        if (w[2] == "axis") {
            if (!need(5, "pad <number> axis <Axis> <value>")) return false;
            auto a = AxisFromName(w[3]);
            if (!a) { why = "unknown controller axis \"" + w[3] + "\""; return false; }
            float v = 0.0f;
            if (!ParseFloat(w[4], v)) { why = "bad axis value \"" + w[4] + "\""; return false; }
            ControllerAxis axis = *a;
            // The value is passed on as written; limiting it to the axis range is left to
            // ControllerAxisEvent.
            e = [pad, axis, v](InputState& s) { s.ControllerAxisEvent(pad, axis, v); };
            return true;
        }
        why = "unknown pad command \"" + w[2] + "\"";
        return false;
    }
    if (cmd == "mouse") {
        // The size test guards w[1], so a bare "mouse" falls through to the message below.
        if (w.size() >= 2 && w[1] == "move") {
            if (!need(4, "mouse move <x> <y>")) return false;
            float x = 0, y = 0;
            if (!ParseFloat(w[2], x) || !ParseFloat(w[3], y)) { why = "bad mouse position"; return false; }
            e = [x, y](InputState& s) { s.MouseMove({x, y}); };
            return true;
        }
        if (w.size() >= 2 && w[1] == "button") {
            if (!need(4, "mouse button <0|1|2> down|up|tap")) return false;
            int b = 0;
            // With kMouseButtons at 3, numbers 0 to 2 pass; others fail at load time with a line
            // number instead of during play.
            if (!ParseInt(w[2], b) || b < 0 || b >= InputState::kMouseButtons) {
                why = "mouse button must be 0, 1 or 2";
                return false;
            }
            int edge = ParseEdge(w[3]);
            if (edge < 0) { why = "expected down, up or tap, got \"" + w[3] + "\""; return false; }
            e = [b, edge](InputState& s) {
                if (edge != 0) s.MouseButtonEvent(b, true);
                if (edge != 1) s.MouseButtonEvent(b, false);
            };
            return true;
        }
        why = "expected \"mouse move ...\" or \"mouse button ...\"";
        return false;
    }
    if (cmd == "touch") {
        if (!need(5, "touch <finger> began|moved|stationary|ended|canceled <x> <y>")) return false;
        int id = 0;
        // Has no initial value; it is captured only after ParsePhase has succeeded and set it.
        TouchPhase phase;
        float x = 0, y = 0;
        if (!ParseInt(w[1], id)) { why = "bad finger id \"" + w[1] + "\""; return false; }
        if (!ParsePhase(w[2], phase)) { why = "unknown touch phase \"" + w[2] + "\""; return false; }
        if (!ParseFloat(w[3], x) || !ParseFloat(w[4], y)) { why = "bad touch position"; return false; }
        e = [id, phase, x, y](InputState& s) { s.TouchEvent(id, phase, {x, y}); };
        return true;
    }
    if (cmd == "accel") {
        if (!need(4, "accel <x> <y> <z>")) return false;
        float x = 0, y = 0, z = 0;
        if (!ParseFloat(w[1], x) || !ParseFloat(w[2], y) || !ParseFloat(w[3], z)) {
            why = "bad acceleration";
            return false;
        }
        e = [x, y, z](InputState& s) { s.SetAcceleration({x, y, z}); };
        return true;
    }
    if (cmd == "accelerometer") {
        if (!need(2, "accelerometer yes|no")) return false;
        // Both words are checked explicitly, otherwise a typo would silently count as "no".
        if (w[1] != "yes" && w[1] != "no") { why = "expected yes or no, got \"" + w[1] + "\""; return false; }
        bool has = w[1] == "yes";
        e = [has](InputState& s) { s.SetHasAccelerometer(has); };
        return true;
    }
    why = "unknown command \"" + cmd + "\"";
    return false;
}

}  // namespace

bool ScriptedInput::LoadReplay(const std::string& path, std::string& error) {
    // Binary mode keeps Windows line ends as they are; the carriage return is whitespace to the
    // word splitter and disappears there.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the input script";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return LoadReplayText(ss.str(), path, error);
}

// Parses into a local list and commits only at the end, so a bad line leaves an earlier replay and
// its position as they were.
bool ScriptedInput::LoadReplayText(const std::string& text, const std::string& sourceName, std::string& error) {
    std::vector<Timed> timed;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    double last = 0.0;
    while (std::getline(lines, line)) {
        ++number;
        // A '#' starts a comment anywhere in a line. Blank and comment lines are skipped but still
        // counted, so error messages give the true line number.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        auto fail = [&](const std::string& why) {
            error = sourceName + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        double t = 0.0;
        // Written as !(t >= 0.0) so that NaN is refused too; the test t < 0.0 would let it
        // through, since comparisons with NaN are false.
        if (!ParseDouble(w[0], t) || !(t >= 0.0)) return fail("expected a time in seconds, got \"" + w[0] + "\"");
        // Poll stops at the first event that is not yet due, so times must not go backwards: an
        // early event behind a later one would be held up. Equal times are fine and play in file
        // order.
        if (t < last) return fail("time " + w[0] + " is earlier than the line before");
        if (w.size() < 2) return fail("a command must follow the time");
        last = t;
        // Drops the time so that the command word is at index 0, as ParseCommand expects.
        std::vector<std::string> command(w.begin() + 1, w.end());
        Event e;
        std::string why;
        if (!ParseCommand(command, e, why)) return fail(why);
        timed.push_back({t, std::move(e)});
    }
    // Reached only when every line parsed. Rewinding and clearing m_Started makes the next Poll
    // take a new time zero; m_Pending is not touched, so calls queued before the load still run.
    m_Timed = std::move(timed);
    m_Next = 0;
    m_Started = false;
    return true;
}
