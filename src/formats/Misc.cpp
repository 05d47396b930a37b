/*
 * Checks texts against small shape patterns and reads numbers out of texts. Like walks text and
 * pattern side by side and leaves bracket lists to MatchList; the serial-number checks rule out
 * empty values first and then run Like on the value's text. HexTextToLong strips a prefix and
 * hands the digits to ReadHexDigits, while LeadingNumber collects the numeric start of a text and
 * lets std::from_chars convert it. Unreadable input gives a plain result such as false or 0.
 */
#include "Misc.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace Misc {

namespace {

// ASCII digits only, unlike QChar::isDigit, which accepts other scripts too. LeadingNumber relies
// on this when it narrows a digit to char.
bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// One "[...]" list at pattern[pos] (pos on '['); sets `end` past the ']'.
// Returns false when the list is not closed: the '[' then stands for itself.
bool MatchList(QChar c, QStringView pattern, qsizetype pos, qsizetype& end, bool& matched) {
    qsizetype i = pos + 1;
    matched = false;
    // Runs on after a hit, because the caller needs the position behind the ']'. An empty list
    // "[]" closes at once and matches nothing.
    while (i < pattern.size() && pattern[i] != u']') {
        const QChar first = pattern[i];
        // A range needs a character on both sides of the '-'. In "[A-]" the next one is the ']',
        // so 'A' and '-' are read as two single characters.
        if (i + 2 < pattern.size() && pattern[i + 1] == u'-' && pattern[i + 2] != u']') {
            if (c >= first && c <= pattern[i + 2]) {
                matched = true;
            }
            i += 3;
        } else {
            if (c == first) {
                matched = true;
            }
            ++i;
        }
    }
    if (i >= pattern.size()) {
        return false;
    }
    end = i + 1;
    return true;
}

int HexDigit(QChar c) {
    if (c >= u'0' && c <= u'9') {
        return c.unicode() - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c.unicode() - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c.unicode() - u'A' + 10;
    }
    return -1;
}

// Hexadecimal digits only, at least one, value within 63 bits; else 0.
std::int64_t ReadHexDigits(QStringView digits) {
    if (digits.isEmpty()) {
        return 0;
    }
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        const int d = HexDigit(c);
        if (d < 0) {
            return 0;
        }
        // Tested before the shift, so nothing is lost off the top. The limit is
        // 0x07FFFFFFFFFFFFFF: one more digit on that still fits 63 bits, on anything larger it
        // would not. Leading zeros never count against it.
        if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) >> 4)) {
            return 0;  // more than 63 bits
        }
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return static_cast<std::int64_t>(value);
}

bool Skipped(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

}  // namespace

bool Like(QStringView text, QStringView pattern) {
    qsizetype t = 0;
    qsizetype p = 0;
    while (p < pattern.size()) {
        // Each pattern item takes exactly one character, so a text that runs out first cannot
        // match.
        if (t >= text.size()) {
            return false;
        }
        const QChar c = text[t];
        const QChar pc = pattern[p];
        if (pc == u'#') {
            if (!IsDigit(c)) {
                return false;
            }
            ++p;
        } else if (pc == u'?') {
            ++p;
        } else if (pc == u'[') {
            qsizetype end = 0;
            bool matched = false;
            if (MatchList(c, pattern, p, end, matched)) {
                if (!matched) {
                    return false;
                }
                p = end;
            } else {
                if (c != pc) {
                    return false;
                }
                ++p;
            }
        } else {
            if (c != pc) {
                return false;
            }
            ++p;
        }
        ++t;
    }
    // Text left over is a mismatch: seven digits against "######" stop with t at 6 of 7.
    return t == text.size();
}

bool IsEmptyValue(const ado::Variant& Value) {
    if (Value.IsNull() || Value.IsEmpty()) {
        return true;
    }
    // Not a text at all means a number or the like, which is not empty. Blanks are not trimmed, so
    // " " is not empty either.
    const QString* text = Value.TextPtr();
    return text && text->isEmpty();
}

bool IsValidSerNr(const ado::Variant& Value) {
    if (IsEmptyValue(Value)) {
        return false;
    }
    const QString text = Value.ToText();
    bool valid = false;
    // A number is tried by its digits: 123456 fits "######", but 12345 is too short for every
    // pattern.
    for (const char16_t* pattern : kSerNrPatterns) {
        if (Like(text, QStringView(pattern))) {
            valid = true;
        }
    }
    return valid;
}

bool Is75878SerNr(const ado::Variant& Value) {
    if (IsEmptyValue(Value)) {
        return false;
    }
    return Like(Value.ToText(), QStringView(k75878Pattern));
}

bool IsValidProdCode(const QString& ProdCode) {
    if (IsEmptyValue(ado::Variant(ProdCode))) {
        return false;
    }
    // front() needs at least one character, which the check above guarantees. A small 'p' is
    // refused.
    return ProdCode.front() == u'P' && ado::IsNumericText(ProdCode.mid(1));
}

std::int64_t HexTextToLong(const QString& Text) {
    // "0x1F" loses its prefix and gives 31. Since 0 also stands for unreadable text, a caller
    // cannot tell "0" from a bad input.
    const QString prefix = Text.left(2).toUpper();
    if (prefix == QLatin1String("0X") || prefix == QLatin1String("&H")) {
        return ReadHexDigits(QStringView(Text).mid(2));
    }
    return ReadHexDigits(Text);
}

double LeadingNumber(QStringView text) {
    // Blanks, tabs and line feeds count nowhere, so drop them first.
    QString s;
    s.reserve(text.size());
    for (const QChar c : text) {
        if (!Skipped(c)) {
            s += c;
        }
    }
    qsizetype i = 0;
    const qsizetype n = s.size();
    bool negative = false;
    // The sign is kept apart and applied at the end, because std::from_chars does not accept a
    // leading '+'.
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    std::string number;          // what from_chars reads: digits, point, exponent
    long long intDigits = 0;     // significant digits before the point
    long long leadingZeros = 0;  // zeros after the point before the first other digit
    bool nonZero = false;
    bool point = false;
    int digits = 0;
    for (; i < n; ++i) {
        const QChar c = s[i];
        if (IsDigit(c)) {
            ++digits;
            nonZero = nonZero || c != u'0';
            // Zeros before the first other digit are left out: "0012" has two digits here, and
            // "0.005" has none but two leadingZeros. Only the range check below uses these counts.
            if (!point && nonZero) {
                ++intDigits;
            } else if (point && !nonZero) {
                ++leadingZeros;
            }
            number += static_cast<char>(c.unicode());
        } else if (c == u'.' && !point) {
            point = true;
            number += '.';
        } else {
            break;
        }
    }
    if (digits == 0) {
        return 0.0;
    }
    // An exponent counts only with at least one digit.
    long long exponent = 0;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        // Looks ahead with its own index, so "12e" or "12e+" leaves the number at 12.
        qsizetype j = i + 1;
        bool expNegative = false;
        if (j < n && (s[j] == u'+' || s[j] == u'-')) {
            expNegative = s[j] == u'-';
            ++j;
        }
        std::string expDigits;
        for (; j < n && IsDigit(s[j]); ++j) {
            expDigits += static_cast<char>(s[j].unicode());
            // The cap keeps a very long exponent from overflowing; std::from_chars still gets all
            // its digits.
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (s[j].unicode() - u'0');
            }
        }
        if (!expDigits.empty()) {
            number += expNegative ? "e-" : "e";
            number += expDigits;
            exponent = expNegative ? -exponent : exponent;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // std::from_chars leaves the value untouched here, so it is chosen by size: "1e400" has order
    // 1 + 400 and gives infinity, "0.001e-400" has -2 - 400 and gives 0.
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond a double: the order of magnitude tells overflow from underflow.
        const long long order = (intDigits > 0 ? intDigits : -leadingZeros) + exponent;
        value = (nonZero && order > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

std::optional<std::int32_t> ToLong32(double value) {
    // NaN must go here, as it would pass both comparisons below.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Rounded before the range check: 2147483647.4 still fits, while 2147483647.5 rounds to
    // 2147483648 and gives nullopt.
    const double rounded = std::nearbyint(value);  // default rounding: half to even
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace Misc
