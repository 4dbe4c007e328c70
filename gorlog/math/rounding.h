#pragma once
// Rounding at a decimal position given as a power-of-ten exponent:
// Math::round(3.14159, -3) == 3.142, Math::ceil(1234.0, 2) == 1300.0.

namespace Math {

// The smallest multiple of 10^exponent not below value.
double ceil(double value, int exponent);

// The multiple of 10^exponent nearest to value, halves away from zero.
double round(double value, int exponent);

}  // namespace Math
