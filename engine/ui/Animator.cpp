/*
 * Runs a state machine whose states animate one interface element. LateUpdate calls Step, which
 * advances the current state's time, fires its timed events, follows transitions through Enter,
 * and lets Apply write the tracks to the element. Capture must come before the first Apply, since
 * tracks are offsets or factors on the captured pose. AddShowHide assembles a ready-made set of
 * states on top of this.
 */
#include "engine/ui/Animator.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiLayout.h"

namespace {

// Maps progress 0..1 to eased progress; every curve starts at 0 and ends at 1. OutBack passes its
// target on the way: t = 0.5 gives about 1.088.
float Eased(Ease e, float t) {
    switch (e) {
        case Ease::InQuad: return t * t;
        case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
        case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
        case Ease::OutBack: {
            const float c1 = 1.70158f, c3 = c1 + 1;
            return 1 + c3 * std::pow(t - 1, 3.0f) + c1 * std::pow(t - 1, 2.0f);
        }
        default: return t;
    }
}

}  // namespace

float TweenTrack::Evaluate(float time) const {
    if (Keys.empty()) return 0.0f;
    if (time <= Keys.front().Time) return Keys.front().Value;
    // Finds the first key at or after the time and blends from the key before it, with the later
    // key's ease. Keys {0, 0} and {0.25, 1, OutQuad} at time 0.125 give t = 0.5 and the value
    // 0.75. Two keys with the same time make a step: the earlier value holds at that time, the
    // later one right after.
    for (size_t i = 1; i < Keys.size(); ++i) {
        const TweenKey& a = Keys[i - 1];
        const TweenKey& b = Keys[i];
        if (time <= b.Time) {
            const float span = b.Time - a.Time;
            const float t = span > 0 ? (time - a.Time) / span : 1.0f;
            return a.Value + (b.Value - a.Value) * Eased(b.EaseIn, std::clamp(t, 0.0f, 1.0f));
        }
    }
    return Keys.back().Value;
}

bool Animator::IsTriggerSet(const std::string& name) const {
    auto it = m_Triggers.find(name);
    return it != m_Triggers.end() && it->second;
}

bool Animator::GetBool(const std::string& name) const {
    auto it = m_Flags.find(name);
    return it != m_Flags.end() && it->second;
}

AnimatorState& Animator::AddState(AnimatorState state) {
    // The returned reference lasts only until another state is added, as the vector may move its
    // elements.
    m_States.push_back(std::move(state));
    if (m_Default.empty()) m_Default = m_States.back().Name;
    return m_States.back();
}

AnimatorState* Animator::FindState(const std::string& name) {
    for (auto& s : m_States)
        if (s.Name == name) return &s;
    return nullptr;
}

void Animator::Capture() {
    // Taken once. Apply computes from this fixed pose, so values do not pile up from frame to
    // frame.
    if (m_Captured) return;
    m_Captured = true;
    if (RectTransform* rt = GetComponent<RectTransform>()) m_BasePosition = rt->AnchoredPosition();
    m_BaseScale = GetTransform().LocalScale();
    m_BaseRotation = UiLayout::ZRotationDegrees(GetTransform().LocalRotation());
}

void Animator::Enter(const std::string& name) {
    // Exit behaviours run while m_Current still names the old state.
    if (AnimatorState* old = FindState(m_Current); old && m_Started)
        for (auto& b : old->Behaviours) b->OnStateExit(*this);
    if (m_Started) {
        m_Previous = m_Current;
        m_PreviousTime = m_Time;
    }
    m_Current = name;
    // Reset before the enter behaviours run, so that a SetStateTime from OnStateEnter is kept.
    m_Time = 0.0f;
    m_Started = true;
    if (AnimatorState* s = FindState(m_Current)) {
        for (auto& b : s->Behaviours) b->OnStateEnter(*this);
        // Events at time 0 fire here; Step handles only those later than 0.
        for (auto& e : s->Events)
            if (e.Time <= 0.0f && e.Call) e.Call();
    }
}

void Animator::Play(const std::string& name) {
    Capture();
    // Ignores transitions and restarts the state even if it is already the current one.
    Enter(name);
    Apply();
}

void Animator::Step(float dt) {
    Capture();
    if (!m_Started) Enter(m_Default);
    AnimatorState* state = FindState(m_Current);
    // Time runs first, so a state entered this frame shows its first frame at time 0.
    if (state) {
        const float before = m_Time;
        m_Time += dt;
        // Keeps the remainder when looping: with a duration of 1, time 1.2 becomes 0.2. The
        // duration check keeps zero out of fmod.
        if (state->Loop && state->Duration > 0 && m_Time >= state->Duration) m_Time = std::fmod(m_Time, state->Duration);
        // The range excludes the old time and includes the new one, so an event on a frame
        // boundary does not fire twice.
        for (auto& e : state->Events)
            if (e.Time > 0.0f && e.Time > before && e.Time <= m_Time && e.Call) e.Call();
    }
    // At most a few transitions per frame (a chain of "at end" states with zero length).
    for (int hop = 0; hop < 4; ++hop) {
        state = FindState(m_Current);
        const AnimatorTransition* taken = nullptr;
        // The first match in the order of adding wins, so that order is the priority.
        for (const auto& t : m_Transitions) {
            if (!t.From.empty() && t.From != m_Current) continue;
            // Without a trigger to use up, an any-state transition into the current state would
            // match again on each hop.
            if (t.From.empty() && t.To == m_Current && t.Trigger.empty()) continue;
            if (!t.Trigger.empty() && !IsTriggerSet(t.Trigger)) continue;
            if (!t.Flag.empty() && GetBool(t.Flag) != t.FlagValue) continue;
            // The small tolerance lets a time that rounding left just short of the duration count
            // as the end.
            if (t.AtEnd && (!state || m_Time + 1e-6f < state->Duration)) continue;
            taken = &t;
            break;
        }
        if (!taken) break;
        // Cleared before Enter, so a behaviour that sets the same trigger again while entering is
        // not undone.
        if (!taken->Trigger.empty()) m_Triggers[taken->Trigger] = false;
        if (taken->To == m_Current) continue;  // a state's own trigger is used up, nothing restarts
        Enter(taken->To);
    }
    Apply();
}

void Animator::LateUpdate() { Step(UseUnscaledTime ? Time::UnscaledDeltaTime() : Time::DeltaTime()); }

void Animator::Apply() {
    AnimatorState* state = FindState(m_Current);
    if (!state) return;
    RectTransform* rt = GetComponent<RectTransform>();
    // A property without a track in this state keeps the value last written to it.
    for (const TweenTrack& track : state->Tracks) {
        const float v = track.Evaluate(m_Time);
        switch (track.Property) {
            case TweenProperty::Alpha: {
                CanvasGroup* g = GetComponent<CanvasGroup>();
                if (!g) g = GetGameObject()->AddComponent<CanvasGroup>();
                // Clamped because an ease such as OutBack can run past the end value.
                g->Alpha = std::clamp(v, 0.0f, 1.0f);
                break;
            }
            case TweenProperty::Scale:
                GetTransform().SetLocalScale({m_BaseScale.x * v, m_BaseScale.y * v, m_BaseScale.z});
                break;
            case TweenProperty::OffsetX:
                // Writes x alone and leaves y as it is, so OffsetX and OffsetY tracks can work
                // together.
                if (rt) rt->SetAnchoredPosition({m_BasePosition.x + v, rt->AnchoredPosition().y});
                break;
            case TweenProperty::OffsetY:
                if (rt) rt->SetAnchoredPosition({rt->AnchoredPosition().x, m_BasePosition.y + v});
                break;
            case TweenProperty::Rotation:
                GetTransform().SetLocalEulerAngles({0, 0, m_BaseRotation + v});
                break;
        }
    }
}

void Animator::AddShowHide(Animator& a, ShowHideStyle style, float d, bool startVisible) {
    // Builds the moving tracks for Showing or Hiding; hiding runs the same end values backwards.
    auto tracks = [&](bool showing) {
        std::vector<TweenTrack> out;
        const float from = showing ? 0.0f : 1.0f, to = showing ? 1.0f : 0.0f;
        const Ease ease = showing ? Ease::OutQuad : Ease::InQuad;
        out.push_back({TweenProperty::Alpha, {{0, from}, {d, to, ease}}});
        switch (style) {
            case ShowHideStyle::FadeAndScale:
                out.push_back({TweenProperty::Scale, {{0, showing ? 0.92f : 1.0f}, {d, showing ? 1.0f : 0.92f, showing ? Ease::OutBack : ease}}});
                break;
            case ShowHideStyle::SlideFromBottom:
                out.push_back({TweenProperty::OffsetY, {{0, showing ? -80.0f : 0.0f}, {d, showing ? 0.0f : -80.0f, ease}}});
                break;
            case ShowHideStyle::SlideFromRight:
                out.push_back({TweenProperty::OffsetX, {{0, showing ? 160.0f : 0.0f}, {d, showing ? 0.0f : 160.0f, ease}}});
                break;
            case ShowHideStyle::Fade: break;
        }
        return out;
    };
    // Resting states pin each property the style moves. Otherwise a window that starts in Hidden
    // or Shown would keep its captured pose, as Apply skips properties without tracks.
    auto hold = [&](float alpha) {
        std::vector<TweenTrack> out{{TweenProperty::Alpha, {{0, alpha}}}};
        if (style == ShowHideStyle::FadeAndScale) out.push_back({TweenProperty::Scale, {{0, 1.0f}}});
        if (style == ShowHideStyle::SlideFromBottom) out.push_back({TweenProperty::OffsetY, {{0, alpha > 0 ? 0.0f : -80.0f}}});
        if (style == ShowHideStyle::SlideFromRight) out.push_back({TweenProperty::OffsetX, {{0, alpha > 0 ? 0.0f : 160.0f}}});
        return out;
    };
    // Sets "Visible"; a show that interrupts a hide (or the other way) starts where the
    // interrupted one had got to, so the window does not jump.
    struct FlagSetter : AnimatorStateBehaviour {
        bool value;
        float duration;
        FlagSetter(bool v, float d) : value(v), duration(d) {}
        void OnStateEnter(Animator& an) override {
            an.SetBool("Visible", value);
            const bool reverses = (an.CurrentState() == "Showing" && an.PreviousState() == "Hiding") ||
                                  (an.CurrentState() == "Hiding" && an.PreviousState() == "Showing");
            // Mirrors the time already run. With a duration of 0.25, a hide interrupted at 0.1
            // continues as a show at 0.15; InQuad and OutQuad mirror each other, so alpha is 0.84
            // on both sides. A previous time beyond the duration gives 0.
            if (reverses) an.SetStateTime(std::max(0.0f, duration - an.PreviousStateTime()));
        }
    };
    AnimatorState hidden{"Hidden", 0, false, hold(0.0f), {}, {std::make_shared<FlagSetter>(false, d)}};
    AnimatorState showing{"Showing", d, false, tracks(true), {}, {std::make_shared<FlagSetter>(true, d)}};
    AnimatorState shown{"Shown", 0, false, hold(1.0f), {}, {std::make_shared<FlagSetter>(true, d)}};
    AnimatorState hiding{"Hiding", d, false, tracks(false), {}, {std::make_shared<FlagSetter>(false, d)}};
    a.AddState(std::move(hidden));
    a.AddState(std::move(showing));
    a.AddState(std::move(shown));
    a.AddState(std::move(hiding));
    // Needed for "Shown", since AddState made the first state added the default.
    a.SetDefaultState(startVisible ? "Shown" : "Hidden");
    // Show while showing or shown, and Hide while hiding or hidden, use the trigger up so it
    // cannot fire later by surprise.
    for (const char* from : {"Hidden", "Hiding", "Showing", "Shown"}) {
        const std::string f = from;
        a.AddTransition({f, f == "Shown" || f == "Showing" ? f : "Showing", "Show", "", true, false});
        a.AddTransition({f, f == "Hidden" || f == "Hiding" ? f : "Hiding", "Hide", "", true, false});
    }
    // Added after the trigger transitions, so a Hide pending when Showing ends goes straight to
    // Hiding.
    a.AddTransition({"Showing", "Shown", "", "", true, true});
    a.AddTransition({"Hiding", "Hidden", "", "", true, true});
}
