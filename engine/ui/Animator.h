#pragma once
// A small state machine of tweens for interface elements, driven by triggers and flags.
//
// States hold tracks (a property of the animated element over the state's time) and timed
// events; transitions go from a state (or from any state) to another when a trigger is set, a
// flag has a value, or the state has played to its end. A trigger stays set until a transition
// uses it or ResetTrigger clears it. State behaviours get OnStateEnter / OnStateExit (the
// game's "reset this trigger" and "set this flag" components derive from AnimatorStateBehaviour).
// Time is real time by default, so windows animate while the game is paused.
//
// Properties act on the animator's own element, relative to how it was when the animator
// first ran: Alpha sets a CanvasGroup's alpha (one is added when missing), Scale multiplies
// the local scale, OffsetX / OffsetY add canvas units to the anchored position, Rotation adds
// degrees about the screen's depth axis.
//
// AddShowHide builds the usual window animation: states "Hidden", "Showing", "Shown",
// "Hiding", triggers "Show" and "Hide", a flag "Visible" that follows them.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"

class Animator;

class AnimatorStateBehaviour {
public:
    virtual ~AnimatorStateBehaviour() = default;
    virtual void OnStateEnter(Animator& animator) { (void)animator; }
    virtual void OnStateExit(Animator& animator) { (void)animator; }
};

enum class TweenProperty { Alpha, Scale, OffsetX, OffsetY, Rotation };
enum class Ease { Linear, InQuad, OutQuad, InOutQuad, OutBack };

struct TweenKey {
    float Time = 0.0f;  ///< seconds from the state's start
    float Value = 0.0f;
    Ease EaseIn = Ease::Linear;  ///< how the value goes from the previous key to this one
};

struct TweenTrack {
    TweenProperty Property = TweenProperty::Alpha;
    std::vector<TweenKey> Keys;  ///< by time; before the first / after the last key it holds
    float Evaluate(float time) const;
};

struct AnimatorState {
    std::string Name;
    float Duration = 0.0f;  ///< seconds; 0 for a state that holds
    bool Loop = false;
    std::vector<TweenTrack> Tracks;
    struct Event {
        float Time = 0.0f;
        std::function<void()> Call;
    };
    std::vector<Event> Events;
    std::vector<std::shared_ptr<AnimatorStateBehaviour>> Behaviours;
};

/// A transition to the state it starts from only uses its trigger up (nothing restarts).
struct AnimatorTransition {
    std::string From;     ///< "" for any state
    std::string To;
    std::string Trigger;  ///< "" for none; consumed when the transition is taken
    std::string Flag;     ///< "" for none
    bool FlagValue = true;
    bool AtEnd = false;   ///< only once From has played to its Duration
};

class Animator : public Component {
public:
    bool UseUnscaledTime = true;

    void LateUpdate() override;

    void SetTrigger(const std::string& name) { m_Triggers[name] = true; }
    void ResetTrigger(const std::string& name) { m_Triggers[name] = false; }
    bool IsTriggerSet(const std::string& name) const;
    void SetBool(const std::string& name, bool value) { m_Flags[name] = value; }
    bool GetBool(const std::string& name) const;

    /// The first state added is the one it starts in (unless SetDefaultState).
    AnimatorState& AddState(AnimatorState state);
    void AddTransition(AnimatorTransition transition) { m_Transitions.push_back(std::move(transition)); }
    void SetDefaultState(const std::string& name) { m_Default = name; }
    AnimatorState* FindState(const std::string& name);
    /// Jumps to a state now (its tracks at time 0).
    void Play(const std::string& name);

    const std::string& CurrentState() const { return m_Current; }
    /// Seconds spent in the current state; SetStateTime jumps within it (from OnStateEnter too).
    float StateTime() const { return m_Time; }
    void SetStateTime(float seconds) { m_Time = seconds < 0 ? 0 : seconds; }
    /// The state left by the last transition and the time it had run.
    const std::string& PreviousState() const { return m_Previous; }
    float PreviousStateTime() const { return m_PreviousTime; }
    /// Evaluates transitions and tracks now (LateUpdate does it every frame).
    void Step(float dt);

    enum class ShowHideStyle { Fade, FadeAndScale, SlideFromBottom, SlideFromRight };
    /// The usual window animation (see the top of this file). `startVisible` picks the first state.
    static void AddShowHide(Animator& animator, ShowHideStyle style = ShowHideStyle::FadeAndScale, float duration = 0.25f,
                            bool startVisible = false);

private:
    void Enter(const std::string& name);
    void Apply();
    void Capture();

    std::vector<AnimatorState> m_States;
    std::vector<AnimatorTransition> m_Transitions;
    std::map<std::string, bool> m_Triggers;
    std::map<std::string, bool> m_Flags;
    std::string m_Default;
    std::string m_Current;
    float m_Time = 0.0f;
    std::string m_Previous;
    float m_PreviousTime = 0.0f;
    bool m_Started = false;
    bool m_Captured = false;
    Vector2 m_BasePosition;
    Vector3 m_BaseScale{1, 1, 1};
    float m_BaseRotation = 0.0f;
};
