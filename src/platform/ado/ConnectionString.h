#pragma once
// Reads an ADO-style connection string ("Provider=MSDataShape;dsn=…;uid=…;pwd=…;")
// and turns it into a clean ODBC connection string for SQLDriverConnect.

#include <QString>
#include <utility>
#include <vector>

namespace ado {

struct ParsedConnectionString {
    bool shaping = false;  // Provider=MSDataShape asks for shape commands
    // Attributes for the driver, in the order given, keys as written.
    std::vector<std::pair<QString, QString>> attributes;

    // "KEY=value;KEY={va;lue}" without a trailing separator. Values holding
    // ';', '{', '}' or blanks at either end are put in braces ('}' doubled).
    QString ToOdbc() const;
};

// Parses `text`. Keys are case-insensitive; blanks around keys and values are
// dropped; a value may be quoted with "…", '…' or {…}. Provider entries are
// taken by the layer itself and not passed on. Throws ado::Error for a string
// that cannot be read (unterminated quote or brace).
ParsedConnectionString ParseConnectionString(const QString& text);

// A value ready to be pasted after "key=" in a connection string: as it is, or
// in braces when it holds ';', '{', '}', '=' or blanks at either end.
QString QuoteConnectionValue(const QString& value);

}  // namespace ado
