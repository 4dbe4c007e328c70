#include "math/rounding.h"

#include <cmath>

namespace Math {

double ceil(double value, int exponent) {
  const double scale = std::pow(10.0, -exponent);
  return std::ceil(value * scale) / scale;
}

double round(double value, int exponent) {
  const double scale = std::pow(10.0, -exponent);
  if (value >= 0) {
    return std::floor(value * scale + 0.5) / scale;
  }
  // Negative values and NaN.
  return std::ceil(value * scale - 0.5) / scale;
}

}  // namespace Math
