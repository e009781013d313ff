#pragma once
// Small arithmetic helpers used all over the game.

namespace MathExtentions {

/// Wraps value into [minValue, maxValue) by whole periods; maxValue must exceed minValue.
int LoopClamp(int value, int minValue, int maxValue);
float LoopClamp(float value, float minValue, float maxValue);
float Abs(float value);
/// Limited to 0..1.
float Clamp(float value);
float Clamp(float value, float minValue, float maxValue);
int Clamp(int value, int minValue, int maxValue);
float AbsClamp(float value);
float AbsClamp(float value, float minValue, float maxValue);
/// Nearest integer; halves go to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
int ToInt(float value);

}  // namespace MathExtentions
