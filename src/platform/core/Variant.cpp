#include "Variant.h"

#include "Error.h"

#include <cmath>
#include <limits>

namespace ado {

namespace {

[[noreturn]] void TypeMismatch() {
    throw Error(kErrTypeMismatch, QStringLiteral("Type mismatch"));
}
[[noreturn]] void Overflow() {
    throw Error(kErrOverflow, QStringLiteral("Overflow"));
}
[[noreturn]] void InvalidNull() {
    throw Error(kErrInvalidUseOfNull, QStringLiteral("Invalid use of Null"));
}

std::int64_t RoundToInt64(double d) {
    // The limit is 2^63 as a double, one past the largest 64-bit value, so it is refused itself,
    // while -2^63 still fits. The test must precede the cast, which is undefined for NaN, infinity
    // or a value out of range.
    if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) {
        Overflow();
    }
    // So 2.5 gives 2 and 3.5 gives 4.
    return static_cast<std::int64_t>(std::nearbyint(d));  // default mode: half to even
}

}  // namespace

bool IsNumericText(const QString& text, double* value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return false;
    }
    int i = 0;
    const int n = t.size();
    if (t[i] == u'+' || t[i] == u'-') {
        ++i;
    }
    int digits = 0;
    while (i < n && t[i] >= u'0' && t[i] <= u'9') {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && t[i] >= u'0' && t[i] <= u'9') {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass this test,
    // while "+" and "." fail.
    if (digits == 0) {
        return false;
    }
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) {
            ++i;
        }
        int expDigits = 0;
        while (i < n && t[i] >= u'0' && t[i] <= u'9') {
            ++i;
            ++expDigits;
        }
        // An exponent mark needs digits after it: "1e" and "1e+" are not numbers.
        if (expDigits == 0) {
            return false;
        }
    }
    if (i != n) {
        return false;
    }
    if (value) {
        bool ok = false;
        *value = t.toDouble(&ok);
        if (!ok) {
            *value = std::numeric_limits<double>::infinity();
        }
    }
    return true;
}

QString Variant::ToText() const {
    switch (type()) {
        case Type::Empty:
        case Type::Null:
            return QString();
        case Type::Integer:
            return QString::number(std::get<std::int64_t>(m_value));
        case Type::Double:
            // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
            return QString::number(std::get<double>(m_value), 'g', 15);
        case Type::Boolean:
            // As the classic string conversion writes them.
            return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
        case Type::Text:
            return std::get<QString>(m_value);
    }
    return QString();
}

std::int64_t Variant::ToInt64() const {
    switch (type()) {
        case Type::Empty:
            return 0;
        case Type::Null:
            // Does not return, so null never falls through into the Integer case.
            InvalidNull();
        case Type::Integer:
            return std::get<std::int64_t>(m_value);
        case Type::Double:
            return RoundToInt64(std::get<double>(m_value));
        case Type::Boolean:
            return std::get<bool>(m_value) ? -1 : 0;
        case Type::Text: {
            const QString t = std::get<QString>(m_value).trimmed();
            bool ok = false;
            // Tried before the double so that long whole numbers stay exact: 9007199254740993
            // would come back from a double as 9007199254740992.
            const qlonglong whole = t.toLongLong(&ok);
            if (ok) {
                return whole;
            }
            double d = 0;
            if (!IsNumericText(t, &d)) {
                TypeMismatch();
            }
            return RoundToInt64(d);
        }
    }
    TypeMismatch();
}

std::int32_t Variant::ToLong() const {
    const std::int64_t v = ToInt64();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
        Overflow();
    }
    return static_cast<std::int32_t>(v);
}

std::int16_t Variant::ToInteger() const {
    const std::int64_t v = ToInt64();
    // The range is tested on the 64-bit value, before the cast could cut it: 40000 passes ToLong
    // but overflows here.
    if (v < std::numeric_limits<std::int16_t>::min() ||
        v > std::numeric_limits<std::int16_t>::max()) {
        Overflow();
    }
    return static_cast<std::int16_t>(v);
}

double Variant::ToDouble() const {
    switch (type()) {
        case Type::Empty:
            return 0;
        case Type::Null:
            InvalidNull();
        case Type::Integer:
            return static_cast<double>(std::get<std::int64_t>(m_value));
        case Type::Double:
            return std::get<double>(m_value);
        case Type::Boolean:
            return std::get<bool>(m_value) ? -1 : 0;
        case Type::Text: {
            double d = 0;
            if (!IsNumericText(std::get<QString>(m_value), &d)) {
                TypeMismatch();
            }
            return d;
        }
    }
    TypeMismatch();
}

bool Variant::ToBool() const {
    switch (type()) {
        case Type::Boolean:
            return std::get<bool>(m_value);
        case Type::Text: {
            const QString t = std::get<QString>(m_value).trimmed();
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                return true;
            }
            if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                return false;
            }
            // Other text must be numeric: "0.0" is false, "-2" is true, and "yes" or blank text
            // raises Type mismatch.
            return ToDouble() != 0;
        }
        default:
            // Compared unrounded, so 0.4 is true although ToLong makes it 0. Empty is false and
            // null raises.
            return ToDouble() != 0;
    }
}

}  // namespace ado
