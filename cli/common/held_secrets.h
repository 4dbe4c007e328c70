// The one mask of text that leaves the process (log records, terminal
// lines, error texts): the secrets this process holds (the password given or
// typed, the client secrets, stored and received tokens, the proxy password,
// the lock key), masked by value wherever they stand, and the secret members
// of answers it quotes, masked by shape; URLs as they may be logged.
//
//   Utils::holdSecret(password);                       // when first held
//   Utils::maskSecrets("401: p%40ss is wrong")         // => "401: ***** is wrong"
//   Utils::maskUrl("https://u:pw@host/a?sig=1#t=2")    // => "https://host/a"
//
// The log writer passes every record through maskSecrets once, and so does
// the terminal writer every message it echoes (every other terminal line
// passes maskHeldSecrets: the program's own tables and documents are no
// answers to mask by shape); the pieces are here for the places that cut
// or quote a text before it gets there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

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

// The password of a URL-like command-line argument becomes "****"
// ("http://user:****@host", "user:****@[::1]:3128"), the rest of it stays
// as it is (the logged command line). A value is URL-like when it holds "@"
// with a ":" before it, after the scheme's "//" when there is one; the last
// "@" ends the user information. One whole value, blanks and all.
std::string maskUrlPassword(std::string value);
// The password of a URL-like value as maskUrlPassword finds it: where it
// starts in value and how long it is; {npos, 0} when there is none.
std::pair<std::size_t, std::size_t> urlPasswordRange(const std::string& value);

// The one masking rule of secrets in answers: in any text (JSON or not, cut
// off or whole, quoted inside the string of another JSON text at any depth),
// the value of every member whose name ends in "token", "password",
// "secret" or "authorization" (any case, letters written plainly or as \u
// escapes) becomes "*****": a string up to its closing quote (to the end when
// it never closes), an object or array up to its matching bracket, any other
// value up to the next delimiter. The same names written without quotes
// right before a '=' (a form or query, "password=PW&...") or a ':' (a header
// line, "Authorization: Bearer AT") have their value masked too: a form value
// up to the next separator, a header value up to the end of its line or of
// the string it is quoted in (an unescaped quote). Every other byte stays as
// it is.
inline constexpr const char* SECRET_MASK = "*****";
std::string maskSecretValues(const std::string& text);

// A text as it may go to the log: at most the first LOG_EXCERPT_BYTES bytes,
// and then how long the whole was ("... (N bytes)"). A held secret
// (held_secrets.h) that the cut splits is masked from its start.
constexpr std::size_t LOG_EXCERPT_BYTES = 4096;
std::string logExcerpt(std::string text);

// The text when it holds at most maxBytes; otherwise its first maxBytes (not
// splitting a UTF-8 character) and " ... (N bytes in all)". For log lines
// and error texts that quote an outside answer or a file. A held secret that
// the cut splits is masked from its start.
inline constexpr std::size_t EXCERPT_BYTES = 4096;
std::string excerpt(const std::string& text, std::size_t maxBytes = EXCERPT_BYTES);

// excerpt() of a text with its held secrets masked by value
// (maskHeldSecrets) and its secret members by shape (maskSecretValues): the
// form in which an outside answer may be logged or quoted in an error JSON.
// The masks run on the kept part, so a value the cut splits is masked to its
// end.
std::string maskedExcerpt(const std::string& text, std::size_t maxBytes = EXCERPT_BYTES);
// Both masks at once: held secrets by value (maskHeldSecrets, cutAtEnd as
// there), then secret members by shape (maskSecretValues). What the log and
// the terminal writers call on every line.
std::string maskSecrets(std::string_view text, bool cutAtEnd = false);

// A URL as it may be logged: its user information, query and fragment
// removed, and each path segment that holds a held secret replaced by
// SECRET_MASK. "https://u:pw@files.example/tok/p.zel?sig=x#at=y" =>
// "https://files.example/tok/p.zel". Every URL the program logs passes here.
std::string maskUrl(std::string_view url);

// Holds the password of a URL-like value (urlPasswordRange) as it is written
// and percent-decoded; returns where it stands in value ({npos, 0} when the
// value has none).
std::pair<std::size_t, std::size_t> holdUrlPassword(const std::string& value);

}  // namespace Utils
