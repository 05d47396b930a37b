#pragma once
// What the methods that write box entries share: the refusal of a second box
// entry for a device, how the server's unique key on the device says so, and
// how a write that collided with another station's (a cluster) is told.
// Private to src/db.

#include "platform/core/Error.h"

#include <QString>

namespace box_entries {

inline const QString kAlreadyInBox = QStringLiteral("Gerät existiert bereits in einer Kiste");

// The server's refusal of a second row under a unique key.
inline bool IsDuplicateKey(const ado::Error& e) {
    return e.SqlState() == QLatin1String("23000") &&
           (e.NativeError() == 1062 || e.NativeError() == 1586);
}

// The server's refusal of a write that collided with another session's: on a
// cluster another node committed a conflicting write first (the commit fails
// certification, or the other write, applied here, aborts this one); on one
// server a deadlock was broken. Either way the server rolled the whole
// transaction back: nothing of it was kept, and it may simply be done again.
inline bool IsWriteConflict(const ado::Error& e) {
    return e.NativeError() == 1213 || e.SqlState() == QLatin1String("40001");
}

// Writes that met another session's are tried this often in all (each round
// of stations that collided lets one of them through).
inline constexpr int kWriteAttempts = 10;

}  // namespace box_entries
