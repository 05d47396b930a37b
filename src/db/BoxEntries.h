#pragma once
// What the methods that write box entries share: the refusal of a second box
// entry for a device, and how the server's unique key on the device says so.
// Private to src/db.

#include "platform/ado/Error.h"

#include <QString>

namespace box_entries {

inline const QString kAlreadyInBox = QStringLiteral("Gerät existiert bereits in einer Kiste");

// The server's refusal of a second row under a unique key.
inline bool IsDuplicateKey(const ado::Error& e) {
    return e.SqlState() == QLatin1String("23000") &&
           (e.NativeError() == 1062 || e.NativeError() == 1586);
}

}  // namespace box_entries
