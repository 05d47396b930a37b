// The ADO connection-string parser. Properties: it throws nothing but its
// own error, whose text never repeats the input (the string holds a
// password); the ODBC string it makes gives the driver exactly the parsed
// attributes (read back with the ODBC grammar written here); and a value
// quoted with QuoteConnectionValue, a password for instance, comes back
// unchanged.

#include "FuzzCheck.h"

#include "platform/ado/ConnectionString.h"
#include "platform/core/Error.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

using Attributes = std::vector<std::pair<QString, QString>>;

// "KEY=value;KEY={va;lue}" as an ODBC driver reads it: '}}' inside braces
// is one '}'.
std::optional<Attributes> ReadOdbc(const QString& s) {
    Attributes out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const qsizetype eq = s.indexOf(u'=', i);
        if (eq < 0) {
            return std::nullopt;
        }
        QString key = s.mid(i, eq - i);
        i = eq + 1;
        QString value;
        if (i < n && s[i] == u'{') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == u'}') {
                    if (i + 1 < n && s[i + 1] == u'}') {
                        value += u'}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += s[i++];
            }
            if (!closed || (i < n && s[i] != u';')) {
                return std::nullopt;
            }
        } else {
            const qsizetype semi = s.indexOf(u';', i);
            const qsizetype end = semi < 0 ? n : semi;
            value = s.mid(i, end - i);
            i = end;
        }
        out.emplace_back(std::move(key), std::move(value));
        if (i < n) {
            ++i;  // ';'
        }
    }
    return out;
}

void CheckParse(const QString& text) {
    ado::ParsedConnectionString parsed;
    try {
        parsed = ado::ParseConnectionString(text);
    } catch (const ado::Error& e) {
        fuzz::Require(e.Number() == ado::kErrFailed, "refused with the failed-connection number",
                      text);
        fuzz::Require(e.Description() == QStringLiteral("The connection string cannot be read."),
                      "the message never repeats the string", text);
        return;
    }
    for (const auto& [key, value] : parsed.attributes) {
        fuzz::Require(!key.isEmpty(), "no attribute without a key", text);
        fuzz::Require(key.compare(QLatin1String("Provider"), Qt::CaseInsensitive) != 0,
                      "the provider is not passed on", text);
    }
    const std::optional<Attributes> driver = ReadOdbc(parsed.ToOdbc());
    fuzz::Require(driver.has_value(), "the ODBC string is well formed", text);
    fuzz::Require(*driver == parsed.attributes, "the driver gets the parsed attributes", text);
}

void CheckQuoting(const QString& value) {
    // Keys and values are trimmed by the parser; a quoted value must survive whole.
    const QString text = QStringLiteral("dsn=TestLogNew;uid=testlog;pwd=") +
                         ado::QuoteConnectionValue(value) + QStringLiteral(";database=testlog; ");
    ado::ParsedConnectionString parsed;
    try {
        parsed = ado::ParseConnectionString(text);
    } catch (const ado::Error&) {
        fuzz::Fail("a quoted value is readable", value);
    }
    fuzz::Require(parsed.attributes.size() == 4, "four attributes", value);
    fuzz::Require(
        parsed.attributes[2].first == QStringLiteral("pwd") && parsed.attributes[2].second == value,
        "the quoted value comes back unchanged", value);
    const std::optional<Attributes> driver = ReadOdbc(parsed.ToOdbc());
    fuzz::Require(driver && driver->size() == 4 && (*driver)[2].second == value,
                  "the driver gets the value unchanged", value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString utf8 = fuzz::Utf8(data, size);
    CheckParse(utf8);
    CheckParse(fuzz::Utf16(data, size));
    CheckQuoting(utf8);
    return 0;
}
