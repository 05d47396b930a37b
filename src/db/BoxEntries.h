#pragma once
// What the methods that write box entries share: the refusal of a second box
// entry for a device, how the server's unique key on the device says so, how
// a write that collided with another station's (a cluster) is told, and how
// such a write is done again.
// Private to src/db.

#include "platform/ado/Connection.h"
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

// Runs `unit`, a write that may simply be done again as a whole, until it
// returns. `again` is asked about each of its errors (and may prepare the
// next attempt): when it says so the unit runs anew, up to kWriteAttempts in
// all; otherwise, and after the last attempt, the error passes on.
template <typename Unit, typename Again>
auto WithRetries(Unit&& unit, Again&& again) {
    for (int attempt = 1;; ++attempt) {
        try {
            return unit();
        } catch (const ado::Error& e) {
            if (!again(e) || attempt == kWriteAttempts) {
                throw;
            }
        }
    }
}

// A transaction begun straight on a connection (not through DbClass::Begin,
// so TransCount stays as it is): rolled back when the scope is left without
// Commit. A broken link has rolled it back on the server already.
class OwnTransaction {
  public:
    explicit OwnTransaction(ado::Connection& con) : m_con(con) { m_con.BeginTrans(); }
    ~OwnTransaction() {
        if (m_con.InTransaction()) {
            try {
                m_con.RollbackTrans();
            } catch (const ado::Error&) {
                // Gone with the link.
            }
        }
    }
    OwnTransaction(const OwnTransaction&) = delete;
    OwnTransaction& operator=(const OwnTransaction&) = delete;
    void Commit() { m_con.CommitTrans(); }

  private:
    ado::Connection& m_con;
};

}  // namespace box_entries
