#pragma once
// The text of a Bool or number atom, as its Cast to a text kind writes it,
// without building the text atom in between (Atom::asString8 and the wider
// readers take it).

#include "lang/atom/atom.h"
#include "lang/string.h"

namespace Lang::Private {

// numberText(): true with `out` holding the text when the atom is a Bool or
// a number (Char kinds excluded); false, `out` untouched, otherwise.
bool numberText(const Atom& atom, Platform::BasicString<Platform::Utf8>& out);
bool numberText(const Atom& atom, Platform::BasicString<Platform::Utf16>& out);
bool numberText(const Atom& atom, Platform::BasicString<Platform::Utf32>& out);

}  // namespace Lang::Private
