#pragma once
// What the two file outputs share: single-byte text, replacing a file only
// after the new content is complete, and counting the lines read back.

#include "platform/ado/Recordset.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace boxlist {

inline constexpr const char* kCrLf = "\r\n";

// The text in the workstation's single-byte code page (the ANSI code page on
// Windows, Latin-1 elsewhere); characters it cannot hold become '?'.
QByteArray AnsiBytes(const QString& text);

// Writes `content` to a temporary file next to `path` and renames it over
// `path` once all of it is on disk, so a failed write (share gone, disk full,
// no permission) leaves an earlier file as it was. On failure returns false
// and puts the system's reason into `reason`.
bool ReplaceFile(const QString& path, const QByteArray& content, QString* reason);

// Number of complete lines (carriage return and line feed) in the file, or
// nullopt with the reason when it cannot be read.
std::optional<long> CountCrLfLines(const QString& path, QString* reason);

// A serial-number list that is closed (its last refresh failed) holds no rows.
bool HasRows(ado::Recordset& list);

// The texts shown by both outputs.
QString WriteFailedText(const QString& path, const QString& reason);
QString ReadFailedText(const QString& path, const QString& reason);
// `folder` may be empty when the output has no folder yet.
QString ComputerNameFailedText(const QString& description, const QString& folder = QString());
QString NothingWrittenText();

}  // namespace boxlist
