#pragma once
// What the two file outputs share: single-byte text, and writing a file and
// counting the lines read back from it.

#include "platform/ado/Recordset.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace boxlist {

inline constexpr const char* kCrLf = "\r\n";

// The text in the workstation's single-byte code page (the ANSI code page on
// Windows, Latin-1 elsewhere); characters it cannot hold become '?'.
QByteArray AnsiBytes(const QString& text);

// Writes `content` to `path`, reads the file back and gives the number of
// complete lines (carriage return and line feed) it holds: what tells the
// worker that the write worked. The new content goes to a temporary file
// next to `path` that replaces it only once all of it is on disk, so a failed
// write (share gone, disk full, no permission) leaves an earlier file as it
// was. A file that cannot be written or read back is reported naming its
// path, a file without any complete line with " FEHLER beim schreiben der
// Datei. ..."; both give nullopt.
std::optional<long> WriteAndCountLines(const QString& path, const QByteArray& content);

// A serial-number list is closed only when its last refresh met a database
// error: what the chosen boxes hold is not known then. Tells the worker so
// (nothing is written, an earlier file stays) and gives true.
bool RefuseUnreadList(const ado::Recordset& list);

// Whether an open serial-number list holds a row; goes to its first one.
bool HasRows(ado::Recordset& list);

// `folder` may be empty when the output has no folder yet.
QString ComputerNameFailedText(const QString& description, const QString& folder = QString());

}  // namespace boxlist
