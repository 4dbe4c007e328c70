#pragma once
// Rounding at a decimal position given as a power-of-ten exponent:
// Math::round(3.14159, -3) == 3.142, Math::ceil(1234.0, 2) == 1300.0.

namespace Math {

// The smallest multiple of 10^exponent not below value.
double ceil(double value, int exponent);

// The multiple of 10^exponent nearest to value, halves away from zero.
double round(double value, int exponent);

// powerOfTen(): exactly std::pow(10.0, exponent), the common exponents
// read from a table.
double powerOfTen(int exponent);

// digitCount(): integer digits of a >= 0 as the printers count them:
// ceil(log10(a)), plus one when powerOfTen() of that is still <= a (log10
// rounds values a few units in the last place above a power of ten down to
// the power's exponent, which would cost them their first digit); 0 for 0.
int digitCount(double a);

// exactTenths(): how many of the divisions of `while (a >= 10.0 or, with
// `orEqual` false, a > 10.0) a /= 10.0;` can be done at once: the largest
// k with every one of the first k divisions exact and still taken by the
// loop (0 when there is none). a / powerOfTen(k) then gives the same bits
// as k divisions; the loop goes on from there.
int exactTenths(double a, bool orEqual);

// divideByTens(): runs `while (a >= 10.0 or, with `orEqual` false,
// a > 10.0) a /= 10.0;` on a finite a and returns the number of divisions;
// a ends with the same bits as the loop gives it, found faster.
int divideByTens(double& a, bool orEqual);

}  // namespace Math
