#pragma once
// The state of one printf directive, as the format engine parsed it.

namespace Lang::Private {

// Widths and precisions are capped at one million units: no real format
// comes near it, and it keeps a stray "%999999999999d" or a '*' argument of
// INT_MIN from asking for gigabytes. Larger values, whether written as digits
// or passed through '*', are taken as this bound.
constexpr long long MAX_FIELD_UNITS = 1000000;

struct Directive {
  char conversion = 0;     // the conversion character (ASCII)
  bool zeroPad = false;    // the pad unit is '0' rather than ' '
  bool left = false;       // '-'
  bool plus = false;       // '+'
  bool space = false;      // ' '
  bool alternate = false;  // '#'
  long long width = -1;      // -1: not given
  long long precision = -1;  // -1: not given
  int sizeClass = 2;         // 0 'hh', 1 'h', 2 default, 3 'l'/'w', 4 'll'/'L'/'j'/'z'/'t'
};

}  // namespace Lang::Private
