// The decimal reading of range ends (LeadingNumber) and the rounding to a
// 32-bit number (ToLong32), against a reading written here from the rule:
// blanks, tabs and line feeds anywhere are skipped; then an optional sign,
// digits with at most one decimal point, and an exponent that counts only
// with at least one digit; the rest is ignored; no digit at all gives 0.

#include "FuzzCheck.h"

#include "formats/Misc.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

double Reference(const QString& text) {
    std::string s;
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n') {
            s += c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '\x7f';
        }
    }
    std::size_t i = 0;
    std::string number;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        number += s[i++];
    }
    bool digits = false;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            digits = true;
            number += s[i];
        } else if (s[i] == '.' && !point) {
            point = true;
            number += '.';
        } else {
            break;
        }
    }
    if (!digits) {
        return 0.0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            exponent += s[j++];
        }
        bool expDigits = false;
        for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) {
            exponent += s[j];
            expDigits = true;
        }
        if (expDigits) {
            number += exponent;
        }
    }
    return std::strtod(number.c_str(), nullptr);  // overflow gives +/- HUGE_VAL
}

void Check(const QString& text) {
    const double got = Misc::LeadingNumber(text);
    const double want = Reference(text);
    fuzz::Require(!std::isnan(got), "never NaN", text);
    // Below the normal range the two readings may differ in the last subnormal.
    const bool tiny = std::fabs(want) < std::numeric_limits<double>::min();
    fuzz::Require(got == want || (tiny && std::fabs(got) < std::numeric_limits<double>::min()),
                  "LeadingNumber follows the rule", text);

    const std::optional<std::int32_t> rounded = Misc::ToLong32(got);
    if (rounded) {
        const double diff = std::fabs(static_cast<double>(*rounded) - got);
        fuzz::Require(diff < 0.5 || (diff == 0.5 && *rounded % 2 == 0),
                      "nearest 32-bit number, half to even", text);
    } else {
        fuzz::Require(!std::isfinite(got) || std::nearbyint(got) < -2147483648.0 ||
                          std::nearbyint(got) > 2147483647.0,
                      "only numbers outside 32 bits are refused", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Check(fuzz::Utf8(data, size));
    Check(fuzz::Utf16(data, size));
    return 0;
}
