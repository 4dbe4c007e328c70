// The secrets this process holds (the password given or typed, the client
// secrets, stored and received tokens, the proxy password, the lock key),
// masked by value wherever they stand.
//
//   Utils::holdSecret(password);                       // when first held
//   Utils::maskHeldSecrets("401: p%40ss is wrong")     // => "401: ***** is wrong"
//
// Every log record and every terminal line passes maskHeldSecrets; the shape
// mask (maskSecretValues) stays for secrets the process does not hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Utils {

// A shorter value is not registered: it would mask ordinary words and
// numbers throughout the log and the output.
inline constexpr std::size_t HELD_SECRET_MIN_BYTES = 4;
// A longer value is no secret the program keeps or sends (a token is at most
// 16 KiB); only its first HELD_SECRET_MAX_BYTES are registered.
inline constexpr std::size_t HELD_SECRET_MAX_BYTES = 16 * 1024;

// Registers value (once; registering it again changes nothing). Holding a
// secret also makes the process not dumpable: no core file, no reading of
// its memory by a debugger of the same user.
void holdSecret(std::string_view value);

// The text with every registered value replaced by "*****" wherever it
// stands, written plainly or in a form the program or a server may give it:
// JSON-escaped (at any of three depths, "\uXXXX" and "\xHH" included),
// percent-encoded (either case of hex, '+' for a blank or not, once or
// twice), as XML or
// HTML character references, in Base64 (standard or URL alphabet, at any
// alignment). Overlapping and adjacent values become one mask.
//
// With cutAtEnd, the text is known to be cut off: a tail that starts a
// registered value (at least HELD_SECRET_MIN_BYTES of it) is masked too.
std::string maskHeldSecrets(std::string_view text, bool cutAtEnd = false);

// Where the tail of text begins that is the start (HELD_SECRET_MIN_BYTES or
// more of it, not all) of a registered value, in any form maskHeldSecrets
// knows; text.size() when no tail is. A text handed on in pieces keeps that
// tail back until the rest of it has come.
std::size_t heldSecretTailStart(std::string_view text);

// True when at least one value is registered.
bool holdsSecrets();

// Forgets every registered value (tests only).
void forgetHeldSecretsForTesting();

}  // namespace Utils
