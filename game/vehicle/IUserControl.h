#pragma once
// An on-screen control scheme (arrow buttons, steering wheel, tilt), as the player's
// UserControl reads it. The schemes have no hand brake.
class IUserControl {
public:
    virtual ~IUserControl() = default;
    /// Steering, -1..1, positive steers right.
    virtual float GetHorizontalAxis() const = 0;
    /// Throttle, -1..1, positive is throttle.
    virtual float GetVerticalAxis() const = 0;
    /// The player is using the scheme right now (a button held, the wheel turned, ...).
    virtual bool ControlInUse() const = 0;
};
