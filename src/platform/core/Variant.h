#pragma once
// A tagged value: empty, null, a whole number, a floating-point number, a
// boolean or a text. The empty value is distinct from 0, null and the empty
// text, and counts as 0 when converted to a number.

#include <QString>
#include <cstdint>
#include <variant>

namespace ado {

class Variant {
  public:
    enum class Type { Empty, Null, Integer, Double, Boolean, Text };

    Variant() = default;
    Variant(int v) : m_value(static_cast<std::int64_t>(v)) {}
    Variant(long v) : m_value(static_cast<std::int64_t>(v)) {}
    Variant(long long v) : m_value(static_cast<std::int64_t>(v)) {}
    Variant(double v) : m_value(v) {}
    Variant(bool v) : m_value(v) {}
    Variant(const QString& v) : m_value(v) {}
    Variant(QString&& v) : m_value(std::move(v)) {}
    Variant(const char* v) : m_value(QString::fromUtf8(v)) {}

    static Variant Null() {
        Variant v;
        v.m_value = NullTag{};
        return v;
    }

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool IsEmpty() const { return type() == Type::Empty; }
    bool IsNull() const { return type() == Type::Null; }
    bool IsText() const { return type() == Type::Text; }
    bool IsNumber() const {
        return type() == Type::Integer || type() == Type::Double || type() == Type::Boolean;
    }

    // The value's text: decimal for numbers, "" for empty; null gives "" as
    // well (callers that must tell null apart test IsNull first).
    QString ToText() const;
    // Whole-number conversions round half to even; text must be numeric as a
    // whole (blanks around it allowed). Empty gives 0; null, a non-numeric text
    // and a value out of range raise ado::Error.
    std::int32_t ToLong() const;
    std::int16_t ToInteger() const;
    std::int64_t ToInt64() const;
    double ToDouble() const;
    bool ToBool() const;

    // Raw access for the text case (no conversion).
    const QString* TextPtr() const { return std::get_if<QString>(&m_value); }

    // Same type and value (text compared exactly).
    bool operator==(const Variant& other) const { return m_value == other.m_value; }

  private:
    struct NullTag {
        bool operator==(const NullTag&) const { return true; }
    };
    std::variant<std::monostate, NullTag, std::int64_t, double, bool, QString> m_value;
};

// The platform's general numeric test: the text, trimmed, is a decimal number
// (optional sign, digits, optional fraction, optional exponent).
bool IsNumericText(const QString& text, double* value = nullptr);

}  // namespace ado
