// The text tables of the product output: header titles padded to 34
// characters over dash groups of 32, rows of 35-character cells cut at 127
// characters.
//
//   printTableHeader(std::cout, {"Product", "Installed"});
//   // "Product                           Installed"
//   // "--------------------------------  --------------------------------"
//   std::cout << tableRow({"tool", "1.0"}) << '\n';
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>

namespace ProductOutput {

// The title line and the dash line, each followed by a line break.
void printTableHeader(std::ostream& out, std::initializer_list<const char*> titles);
// Each cell (its control characters escaped, see Utils::printable)
// left-aligned in 35 columns of a terminal (a wide character takes two, a
// combining one none); a longer cell shifts the later ones; the whole row is
// cut to at most 127 bytes, between two characters.
std::string tableRow(std::initializer_list<std::string> cells);

}  // namespace ProductOutput
