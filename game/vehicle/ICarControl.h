#pragma once
// The read side of a local control source (the player's UserControl, a computer driver): the
// three values it last gave its car. Online play sends them to the other players.
class ICarControl {
public:
    virtual ~ICarControl() = default;
    /// Steering, -1..1, positive steers right.
    virtual float Horizontal() const = 0;
    /// Throttle, -1..1, negative brakes or reverses.
    virtual float Vertical() const = 0;
    /// Hand brake.
    virtual bool Brake() const = 0;
};
