// HexTextToLong against the rule it documents: an optional "0x" or "&H"
// prefix (either case), then at least one hexadecimal digit of either case;
// anything else, or a value beyond 63 bits, gives 0.

#include "FuzzCheck.h"

#include "formats/Misc.h"

namespace {

std::int64_t Reference(const QString& text) {
    QStringView digits(text);
    const QString prefix = text.left(2).toUpper();
    if (prefix == QLatin1String("0X") || prefix == QLatin1String("&H")) {
        digits = digits.mid(2);
    }
    if (digits.isEmpty()) {
        return 0;
    }
    unsigned __int128 value = 0;
    for (const QChar c : digits) {
        int d = -1;
        if (c >= u'0' && c <= u'9') {
            d = c.unicode() - u'0';
        } else if (c >= u'a' && c <= u'f') {
            d = c.unicode() - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            d = c.unicode() - u'A' + 10;
        }
        if (d < 0) {
            return 0;
        }
        value = value * 16 + static_cast<unsigned>(d);
        if (value > static_cast<unsigned __int128>(INT64_MAX)) {
            return 0;
        }
    }
    return static_cast<std::int64_t>(value);
}

void Check(const QString& text) {
    const std::int64_t got = Misc::HexTextToLong(text);
    fuzz::Require(got >= 0, "never negative", text);
    fuzz::Require(got == Reference(text), "HexTextToLong follows its rule", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = fuzz::Utf8(data, size);
    Check(text);
    Check(fuzz::Utf16(data, size));
    // Twelve-digit "0050C" serial numbers and their neighbours round-trip.
    const std::int64_t value = Misc::HexTextToLong(text);
    if (value > 0) {
        const QString again = QString::number(static_cast<qulonglong>(value), 16).toUpper();
        fuzz::Require(Misc::HexTextToLong(again) == value, "hexadecimal text round-trips", text);
    }
    return 0;
}
