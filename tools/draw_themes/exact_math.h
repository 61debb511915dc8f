// The art program's own sine, cosine, exponential, power and hypotenuse.
// The runtime libraries of Linux, Windows and the browser each round these
// their own way, and a last bit's difference can move a pixel; these are
// made of additions, multiplications, divisions and square roots in double
// precision, which every platform rounds alike, so the themes are drawn
// byte for byte the same wherever the program is built (the browser paints
// them with this same code).
#pragma once

#include <cmath>

float exact_sin(float x);

float exact_cos(float x);

float exact_exp(float x);

// x to the power y, for x >= 0.
float exact_pow(float x, float y);

inline float exact_hypot(float x, float y)
{
    return float(std::sqrt(double(x) * x + double(y) * y));
}
