#pragma once
// Serial-number formats: every scanned or typed serial number is classified by
// its shape before any database is asked. Pure functions, no state, no
// messages; callers decide what a false result means.

#include "platform/core/Variant.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

namespace Misc {

// Accepted serial-number shapes, in the order they are tried. Notation: '#'
// one digit 0-9, '?' any one character, "[A-F0-9]" one character of the list
// (ranges allowed), anything else itself. Case matters.
inline constexpr std::array<const char16_t*, 12> kSerNrPatterns = {
    u"[A-F0-9][A-F0-9]####",
    u"S[a-fA-F0-9][a-fA-F0-9][a-fA-F0-9][a-fA-F0-9][a-fA-F0-9][a-fA-F0-9][a-fA-F0-9][a-fA-F0-9]",
    u"######",
    u"?#####",
    u"0050C???????",
    u"5C14????????",
    u"130######",
    u"0A3C5E??????",
    u"G???????",
    u"S#########",
    u"test",
    u"75878  #########",
};
// Serial numbers whose ranges are read as hexadecimal numbers.
inline constexpr const char16_t* kHexRangePattern = u"0050C???????";
inline constexpr const char16_t* k75878Pattern = u"75878  #########";

// True when `text` matches `pattern` as a whole, character for character.
bool Like(QStringView text, QStringView pattern);

// Null, the empty value or the empty text. A number is never empty.
bool IsEmptyValue(const ado::Variant& Value);

// Matches one of kSerNrPatterns; numbers are matched by their decimal text.
bool IsValidSerNr(const ado::Variant& Value);

// "75878", two blanks, nine digits.
bool Is75878SerNr(const ado::Variant& Value);

// "P" followed by a numeric text.
bool IsValidProdCode(const QString& ProdCode);

// Hexadecimal text, optionally prefixed "0x" or "&H" (either case), as a
// non-negative 64-bit value, so twelve-digit "0050C" serial numbers fit.
// Unreadable text (empty, a bare prefix, a non-hex character, a value beyond
// 63 bits) gives 0.
std::int64_t HexTextToLong(const QString& Text);

// The number a text begins with, as a range end is read: blanks, tabs and
// line breaks anywhere are skipped; an optional sign, digits, a decimal point
// and an exponent are read up to the first character that cannot continue
// the number. A text that begins with anything else gives 0. A value too large
// for a double gives +/- infinity.
double LeadingNumber(QStringView text);

// `value` rounded to the nearest 32-bit integer (half to even); nullopt when
// it lies outside the 32-bit range.
std::optional<std::int32_t> ToLong32(double value);

}  // namespace Misc
