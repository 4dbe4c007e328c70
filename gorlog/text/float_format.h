#pragma once
// Floating-point texts of the format engine ('a', 'A', 'e', 'E', 'f', 'F',
// 'g', 'G'), built with the library's own digit generation:
//
//   '%e' of 1.5 => "1.50000e+000"     '%g' of 1e6 => "1e+006"
//   '%.2f' of 2.675 => "2.68"          '%a' of 1.5 => "0x1.800000p+0"
//
// The operations are binding as written: they decide the trailing digits of
// long outputs ('%.16f' of 1.0 is "1.0000000000000002").

#include <string>

#include "text/directive.h"

namespace Lang::Private {

// formatFloat()
// Appends the field text of `value` for the directive (sign, zeros of the
// '0' flag, digits, point, exponent) to `out`; infinities give "inf" and
// NaNs "NaN" without sign or inserted zeros. Never fails.
void formatFloat(std::string& out, const Directive& directive, double value);

}  // namespace Lang::Private
