#include "exact_math.h"

#include <cmath>

// pi / 2 split so that k * PIO2_HI is exact for the quarter turns the art
// program's angles need: the reduction then loses nothing.
static const double PIO2_HI = 1.57079632673412561417e+00;
static const double PIO2_LO = 6.07710050650619224932e-11;
static const double LN2_HI = 6.93147180369123816490e-01;
static const double LN2_LO = 1.90821492927058770002e-10;

// Taylor series on |r| <= pi / 4, summed from the smallest term up; the
// terms kept take the error far below a float's last bit.
static double sin_near_zero(double r)
{
    double r2 = r * r, t = 1;
    for (int n = 21; n >= 3; n -= 2)
        t = 1 - r2 / (n * (n - 1)) * t;
    return r * t;
}

static double cos_near_zero(double r)
{
    double r2 = r * r, t = 1;
    for (int n = 20; n >= 2; n -= 2)
        t = 1 - r2 / (n * (n - 1)) * t;
    return t;
}

// sin(x) (cosine: quarter = 1) from the nearest quarter turn.
static double sine_of(double x, int quarter)
{
    double k = std::floor(x / PIO2_HI + 0.5);
    double r = (x - k * PIO2_HI) - k * PIO2_LO;
    int turn = (int(std::fmod(k, 4.0)) + 4 + quarter) % 4;
    switch (turn) {
    case 0: return sin_near_zero(r);
    case 1: return cos_near_zero(r);
    case 2: return -sin_near_zero(r);
    default: return -cos_near_zero(r);
    }
}

float exact_sin(float x)
{
    return float(sine_of(x, 0));
}

float exact_cos(float x)
{
    return float(sine_of(x, 1));
}

// e^x as 2^k e^r with |r| <= ln 2 / 2.
static double exp_of(double x)
{
    if (x < -745)
        return 0;
    double k = std::floor(x / LN2_HI + 0.5);
    double r = (x - k * LN2_HI) - k * LN2_LO;
    double t = 1;
    for (int n = 18; n >= 1; n--)
        t = 1 + t * r / n;
    return std::ldexp(t, int(k));
}

// ln x for x > 0, from x = m 2^e with m near 1: ln m = 2 atanh((m - 1) / (m + 1)).
static double log_of(double x)
{
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < 0.70710678118654752440) {
        m *= 2;
        e--;
    }
    double s = (m - 1) / (m + 1), s2 = s * s, sum = 0;
    for (int n = 41; n >= 3; n -= 2)
        sum = (sum + 1.0 / n) * s2;
    return 2 * s * (1 + sum) + e * LN2_HI + e * LN2_LO;
}

float exact_exp(float x)
{
    return float(exp_of(x));
}

float exact_pow(float x, float y)
{
    if (x <= 0)
        return y == 0 ? 1.0f : 0.0f;
    return float(exp_of(y * log_of(x)));
}
