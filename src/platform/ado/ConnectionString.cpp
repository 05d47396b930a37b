/*
 * Splits a connection string into key and value pairs and writes such pairs back out as an ODBC
 * string. The parser makes a single pass with one index, taking a key, its "=" and a plain or
 * quoted value per round, and keeps the attributes in the order they were given. Provider entries
 * set the shaping flag or are dropped instead of being stored. Stored values carry no quoting, so
 * ToOdbc decides afresh for each one whether braces are needed. Text that cannot be read ends in
 * an exception, without a partial result.
 */
#include "ConnectionString.h"

#include "platform/core/Error.h"

namespace ado {

namespace {

[[noreturn]] void Unreadable() {
    // The text itself is never put into the message: it holds the password.
    throw Error(kErrFailed, QStringLiteral("The connection string cannot be read."),
                QStringLiteral("Connection"));
}

// An empty value goes out bare, and returning early for it keeps front() and back() off an empty
// string. A leading quote needs braces because a reader would take it for the start of a quoted
// value; a quote further in does no harm.
bool NeedsBraces(const QString& v) {
    if (v.isEmpty()) {
        return false;
    }
    if (v.front().isSpace() || v.back().isSpace() || v.front() == u'"' || v.front() == u'\'') {
        return true;
    }
    for (QChar c : v) {
        if (c == u';' || c == u'{' || c == u'}' || c == u'=') {
            return true;
        }
    }
    return false;
}

}  // namespace

QString QuoteConnectionValue(const QString& value) {
    if (!NeedsBraces(value)) {
        return value;
    }
    QString escaped = value;
    // Doubling comes before wrapping, so the closing brace stays single: p;w} becomes {p;w}}},
    // which the parser below reads back as p;w}.
    escaped.replace(u'}', QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

QString ParsedConnectionString::ToOdbc() const {
    QString out;
    for (const auto& [key, value] : attributes) {
        if (!out.isEmpty()) {
            out += u';';
        }
        out += key;
        out += u'=';
        out += QuoteConnectionValue(value);
    }
    return out;
}

ParsedConnectionString ParseConnectionString(const QString& text) {
    ParsedConnectionString result;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        // Key up to '='.
        while (i < n && (text[i].isSpace() || text[i] == u';')) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        const int keyStart = i;
        while (i < n && text[i] != u'=' && text[i] != u';') {
            ++i;
        }
        const QString key = text.mid(keyStart, i - keyStart).trimmed();
        // "PWD=;" is an empty value and is accepted, while "PWD;" or a bare "PWD" at the end is
        // refused.
        if (i >= n || text[i] == u';') {
            if (key.isEmpty()) {
                continue;
            }
            Unreadable();  // a key without a value
        }
        ++i;  // '='
        while (i < n && text[i] == u' ') {
            ++i;
        }
        QString value;
        if (i < n && (text[i] == u'{' || text[i] == u'"' || text[i] == u'\'')) {
            const QChar open = text[i];
            // A brace closes with its counterpart, a quote with itself. Inside, ";" and "=" are
            // ordinary characters.
            const QChar close = open == u'{' ? u'}' : open;
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == close) {
                    if (i + 1 < n && text[i + 1] == close) {  // doubled: literal
                        value += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            if (!closed) {
                Unreadable();
            }
            // After the closing mark, blanks may follow up to the next ";" or the end; anything
            // else makes the string unreadable.
            while (i < n && text[i] != u';') {
                if (!text[i].isSpace()) {
                    Unreadable();
                }
                ++i;
            }
        } else {
            const int valueStart = i;
            // A plain value runs to the next ";", so "PWD=a=b" gives a=b.
            while (i < n && text[i] != u';') {
                ++i;
            }
            value = text.mid(valueStart, i - valueStart).trimmed();
        }
        if (key.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0) {
            if (value.compare(QLatin1String("MSDataShape"), Qt::CaseInsensitive) == 0) {
                result.shaping = true;
            }
            continue;  // MSDASQL and the shape provider are this layer
        }
        if (key.compare(QLatin1String("Data Provider"), Qt::CaseInsensitive) == 0) {
            continue;
        }
        if (key.isEmpty()) {
            Unreadable();
        }
        result.attributes.emplace_back(key, value);
    }
    return result;
}

}  // namespace ado
