#pragma once
// The data-shaping command: "SHAPE {parent} AS name APPEND ({child} name
// RELATE parentColumn TO childColumn) AS chapter".

#include <QString>
#include <optional>

namespace ado {

struct ShapeCommand {
    QString parentSql;
    QString parentName;
    QString childSql;
    QString childName;
    QString parentColumn;
    QString childColumn;
    QString chapterName;
};

// Reads a shape command. Returns nullopt when `text` is no shape command
// (does not begin with SHAPE); throws ado::Error (kErrRejected) when it begins
// with SHAPE but cannot be read.
std::optional<ShapeCommand> ParseShape(const QString& text);

// Number of "?" parameter marks in a statement, outside quotes and comments.
int CountParameterMarks(const QString& sql);

}  // namespace ado
