// DbClass: boxes, devices and serial numbers.

#include "DbClass.h"

#include "BoxEntries.h"
#include "formats/Misc.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace {

using box_entries::IsDuplicateKey;
using box_entries::IsWriteConflict;
using box_entries::kAlreadyInBox;
using box_entries::OwnTransaction;
constexpr long kUnknownTable = 1146;  // the server's "table doesn't exist"
const QString kBookingCollided = QStringLiteral(
    "Die Buchung wurde nicht gespeichert: eine andere Station hat im selben Augenblick in die "
    "Datenbank geschrieben. Bitte die Seriennummer noch einmal scannen.");

QString Num(long long n) {
    return QString::number(n);
}

Long ToLong(const QString& text) {
    return ado::Variant(text).ToLong();
}
Integer ToInteger(const QString& text) {
    return ado::Variant(text).ToInteger();
}

}  // namespace

bool DbClass::IsDeviceTested(Long DeviceID) {
    // Only the newest pass counts; an older pass that succeeded does not help.
    const auto pass = FirstRow(
        QStringLiteral("SELECT testpass.DeviceID, testpass.CreationDate, testpass.ID From testpass "
                       "Where (((testpass.DeviceID) = ") +
            Num(DeviceID) + QStringLiteral(" )) ORDER BY testpass.CreationDate DESC;"),
        QStringLiteral("ID"));
    if (!pass) {
        return false;
    }
    const long long passId = ado::Variant(*pass).ToInt64();
    // Descending flags put a failed item (0) before passed ones (-1).
    const auto flag = FirstRow(
        QStringLiteral(
            "SELECT testitem.PassFailFlag From testitem Where (((testitem.TestPassID) = ") +
            Num(passId) + QStringLiteral(")) ORDER BY testitem.PassFailFlag DESC;"),
        QStringLiteral("PassFailFlag"));
    if (!flag) {
        return false;
    }
    double value = 0;
    return ado::IsNumericText(*flag, &value) && value == -1;
}

Long DbClass::GetBoxIdWithDevID(Long DevID) {
    const auto box = FirstRow(
        QStringLiteral("SELECT device_box.BoxID From device_box WHERE (((device_box.DevID)=") +
            Num(DevID) + QStringLiteral("));"),
        QStringLiteral("BoxID"));
    return box ? ToLong(*box) : 0;
}

Long DbClass::GetBoxIDWithBoxSNr(const QString& BoxSNr) {
    const auto box = FirstRow(QStringLiteral("SELECT box.BoxID From box WHERE (((box.BoxSNr)=?));"),
                              QStringLiteral("BoxID"), {ado::Variant(BoxSNr)});
    return box ? ToLong(*box) : 0;
}

Long DbClass::GetBoxTypeIDWithBoxID(Long BoxID) {
    const auto type = FirstRow(QStringLiteral("Select BoxType_ID From box_info where Box_ID = '") +
                                   Num(BoxID) + QStringLiteral("';"),
                               QStringLiteral("BoxType_ID"));
    return type ? ToLong(*type) : 0;
}

QString DbClass::GetBoxSNrWithBoxID(Long BoxID) {
    return FirstRow(QStringLiteral("SELECT box.BoxSNr From box WHERE (((box.BoxID)=") + Num(BoxID) +
                        QStringLiteral("));"),
                    QStringLiteral("BoxSNr"))
        .value_or(QString());
}

QString DbClass::GetBoxArtNrWithBoxID(Long BoxID) {
    return FirstRow(QStringLiteral("Select Artikelnummer From box_info where Box_ID =") +
                        Num(BoxID) + QStringLiteral(";"),
                    QStringLiteral("Artikelnummer"))
        .value_or(QString());
}

QString DbClass::GetBoxSNrWithDevID(Long DevID) {
    return FirstRow(QStringLiteral("SELECT device_box.DevID, box.BoxSNr FROM device_box INNER JOIN "
                                   "box ON device_box.BoxID = box.BoxID WHERE "
                                   "(((device_box.DevID)=") +
                        Num(DevID) + QStringLiteral("));"),
                    QStringLiteral("BoxSNr"))
        .value_or(QString());
}

void DbClass::DeleteBoxIDWithDevID(Long BoxID, Long DevID, const HistoryNote& note,
                                   const QString& SerNr) {
    NoteHistory(note, {DevID}, {SerNr});
    Execute(QStringLiteral("DELETE  FROM device_box ") +
            QStringLiteral("Where device_box.BoxID = ") + Num(BoxID) +
            QStringLiteral(" And device_box.DevID= ") + Num(DevID) + QStringLiteral(";"));
}

Long DbClass::GetNumberOfDevIDswithBoxID(Long BoxID) {
    const auto count = FirstRow(
        QStringLiteral("SELECT Count(device_box.DevID) AS DevIDCount ") +
            QStringLiteral("From device_box ") + QStringLiteral("GROUP BY device_box.BoxID ") +
            QStringLiteral("HAVING (((device_box.BoxID)=") + Num(BoxID) + QStringLiteral("));"),
        QStringLiteral("DevIDCount"));
    return count ? ToLong(*count) : 0;
}

Integer DbClass::GetNumberOfDevIDsInBoxDeviceTable(Long DevID) {
    const auto count = FirstRow(
        QStringLiteral("SELECT Count(device_box.DevID) AS DevIDCount ") +
            QStringLiteral("From device_box ") + QStringLiteral("GROUP BY device_box.DevID ") +
            QStringLiteral("HAVING (((device_box.DevID)=") + Num(DevID) + QStringLiteral(")); "),
        QStringLiteral("DevIDCount"));
    return count ? ToInteger(*count) : 0;
}

ado::Variant DbClass::GetDevIdFromProdCodeOrSerNr(const QString& ProdCode, const QString& SerNr) {
    std::optional<QString> device;
    if (Misc::IsValidProdCode(ProdCode)) {
        device = FirstRow(QStringLiteral("SELECT DeviceID From device_productioncode WHERE "
                                         "ProductionCode = ? ORDER BY "
                                         "device_productioncode.CreationDate DESC;"),
                          QStringLiteral("DeviceID"), {ado::Variant(ProdCode)});
    } else if (Misc::IsValidSerNr(ado::Variant(SerNr))) {
        device = FirstRow(QStringLiteral("SELECT DeviceID From device_serialnumber WHERE "
                                         "serialnumber = ? ORDER BY "
                                         "device_serialnumber.CreationDate DESC;"),
                          QStringLiteral("DeviceID"), {ado::Variant(SerNr)});
    }
    return device ? ado::Variant(*device) : ado::Variant();
}

QString DbClass::InsertDeviceRow() {
    Execute(QStringLiteral("INSERT INTO device ( ValidFlag ) VALUES (1);"));
    const auto id =
        FirstRow(QStringLiteral("SELECT LAST_INSERT_ID();"), QStringLiteral("LAST_INSERT_ID()"));
    if (!id || ToLong(*id) == 0) {
        Raise(QStringLiteral("DeviceID = 0"));
    }
    return *id;
}

void DbClass::InsertSerNrRow(const QString& SerNr, Long DevID) {
    Execute(QStringLiteral("INSERT INTO device_serialnumber ( DeviceID, SerialNumber ) VALUES ( ") +
                Num(DevID) + QStringLiteral(" , ? );"),
            {ado::Variant(SerNr)});
}

ado::Variant DbClass::CreateDevice() {
    try {
        // No transaction: a device row whose key lookup failed stays.
        return ado::Variant(InsertDeviceRow());
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("CreateDevice"));
        throw;
    }
}

Long DbClass::CreateBox(const HistoryNote& note) {
    // A transaction of its own, straight on the connection: TransCount is not
    // touched, and a failure leaves no box behind. Reopening a broken link is
    // part of it: a server still away is reported like any other failure.
    // Box numbers come from the server and need not follow each other (a
    // cluster hands out numbers of its own to each node).
    try {
        return box_entries::WithRetries(
            [&] {
                OwnTransaction transaction(TestLog());
                NoteHistory(note);
                Execute(QStringLiteral("INSERT INTO box (BoxID) VALUES (NULL);"));
                const auto id = FirstRow(QStringLiteral("SELECT LAST_INSERT_ID();"),
                                         QStringLiteral("LAST_INSERT_ID()"));
                if (!id) {
                    Raise(QStringLiteral("CreateBox = 0"));
                }
                const Long box = ToLong(*id);
                const QString digits = Num(box);
                const QString boxSNr =
                    QStringLiteral("B") +
                    QString(std::max(0, 10 - static_cast<int>(digits.size())), u'0') + digits;
                Execute(QStringLiteral("Update box SET BoxSNr = '") + boxSNr +
                        QStringLiteral("' where BoxID =  ") + digits + QStringLiteral(" ;"));
                transaction.Commit();
                return box;
            },
            [this](const ado::Error& e) {
                NoteError();
                return IsWriteConflict(e);  // that box never came to be: a new one is made
            });
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("CreateBox"));
        throw;
    }
}

QString DbClass::WayText(Way way) {
    switch (way) {
        case Way::Scan:
            return QStringLiteral("Scan");
        case Way::Registration:
            return QStringLiteral("Registrierung");
        case Way::Range:
            return QStringLiteral("Von - Bis");
        case Way::Deletion:
            return QStringLiteral("Eintrag Löschen");
        case Way::NewBox:
            return QStringLiteral("Neue Kiste");
        case Way::None:
            break;
    }
    return QString();
}

bool DbClass::HistoryKept() {
    BoxEntryKeyHeld();
    return m_historyKept;
}

void DbClass::NoteHistory(const HistoryNote& note, const std::vector<Long>& DevIDs,
                          const QStringList& SerNrs) {
    if (!HistoryKept() || (note.way == Way::None && !m_noteHanded)) {
        return;  // the method's own statements alone, as ever
    }
    const auto orNull = [](const QString& text) {
        return text.isEmpty() ? ado::Variant::Null() : ado::Variant(text);
    };
    // Without a note, what the session holds from an earlier change is taken back.
    ado::Params params(5, ado::Variant::Null());
    if (note.way != Way::None) {
        QJsonObject shown;
        for (std::size_t i = 0; i < DevIDs.size(); ++i) {
            const auto at = static_cast<qsizetype>(i);
            if (at < SerNrs.size() && !SerNrs[at].isEmpty()) {
                shown.insert(Num(DevIDs[i]), SerNrs[at]);
            }
        }
        params = {
            ado::Variant(WayText(note.way)),
            ado::Variant(QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact))),
            orNull(note.Station), orNull(note.OsUser), orNull(note.ProgramVersion)};
    }
    // A read, not a SET: the link keeps it prepared, and each change then costs
    // one command more, not a prepare, an execute and a close.
    ado::Recordset rs;
    OpenLookup(rs,
               QStringLiteral("SELECT @pellix_way := ?, @pellix_sernrs := ?, @pellix_station := ?, "
                              "@pellix_osuser := ?, @pellix_version := ?;"),
               params);
    rs.Close();
    m_noteHanded = note.way != Way::None;
}

Long DbClass::RegisterOnce(const QString& serNr, bool& locking, bool& committing) {
    const QStringList lockName{QStringLiteral("CONCAT('pellix.sernr.', MD5(?))")};
    const ado::Params lockParams{ado::Variant(serNr)};
    locking = m_registrationTableMissing;
    committing = false;
    if (locking) {
        GetNamedLocks(lockName, lockParams);
    }
    // Given back however the attempt ends; a lost link has given
    // it back with the session.
    auto unlock = qScopeGuard([&] {
        if (locking) {
            try {
                ReleaseNamedLocks(lockName, lockParams);
            } catch (const ado::Error&) {
            }
        }
    });
    const Long known = GetDevIdFromProdCodeOrSerNr(QString(), serNr).ToLong();
    if (known != 0) {
        if (locking) {
            unlock.dismiss();
            ReleaseNamedLocks(lockName, lockParams);
        }
        return known;
    }
    // All rows or none: a device without its serial number never stays.
    OwnTransaction transaction(TestLog());
    const Long devID = ToLong(InsertDeviceRow());
    InsertSerNrRow(serNr, devID);
    try {
        Execute(QStringLiteral("INSERT INTO serialnumber_registration ( "
                               "SerialNumber, DeviceID ) VALUES ( ? , ") +
                    Num(devID) + QStringLiteral(" );"),
                {ado::Variant(serNr)});
    } catch (const ado::Error& e) {
        // Under the lock a missing table is what was expected; the
        // statement failed alone and the transaction goes on. Tried
        // all the same: once an upgrade has added it, the stations
        // that write it meet this one's row.
        if (!locking || e.NativeError() != kUnknownTable) {
            throw;
        }
    }
    committing = true;
    transaction.Commit();
    return devID;
}

Long DbClass::RegisterDevice(const QString& SerNr) {
    const QString serNr = SerNr.trimmed();
    // Stations that meet the same new number at once must not both record it.
    // Each registration ends, right before its commit, with the number's row
    // in serialnumber_registration, whose key holds the number. Only one
    // transaction can add it: on one server the second waits for the first
    // one's row and is then refused (duplicate key); on a cluster, where every
    // node locks on its own, the second commit is refused (certification), or
    // the first one's row, arriving, aborts the second. Written last, the row
    // is the only write another station's can collide with, so whatever the
    // cluster aborts, the commit that keeps a device also keeps its row.
    // After a refusal the number is looked up again and found. A database
    // without that table (the plant's tables alone) gets the number's named
    // lock instead, around the look-up and the writes: enough on one server,
    // where it holds for every station, and needing no object of the program.
    bool locking = false;     // this attempt works under the number's named lock
    bool committing = false;  // this attempt's commit is under way
    try {
        return box_entries::WithRetries(
            [&] { return RegisterOnce(serNr, locking, committing); },
            [&](const ado::Error& e) {
                NoteError();
                if (!locking && e.NativeError() == kUnknownTable) {
                    NoteRegistrationTableMissing();  // gone meanwhile: again, under the lock
                    return true;
                }
                return IsWriteConflict(e) || IsDuplicateKey(e);  // another station came first
            });
    } catch (const ado::Error& e) {
        if (e.Number() == ado::kErrLinkLost && committing) {
            // The server may have kept the registration: not known either way.
            throw ado::Error(ado::kErrOwn, ErrorText(e, true), e.Source(), e.SqlState(),
                             e.NativeError());
        }
        if (e.Number() == ado::kErrLinkLost) {
            throw;
        }
        // Whatever the server said, the worker learns that nothing was kept.
        throw ado::Error(ado::kErrOwn,
                         QStringLiteral("Die Seriennummer %1 konnte nicht registriert werden; es "
                                        "wurde nichts gespeichert und nichts gebucht.")
                                 .arg(serNr) +
                             u'\n' + e.Description(),
                         e.Source(), e.SqlState(), e.NativeError());
    }
}

void DbClass::NoteRegistrationTableMissing() {
    m_registrationTableMissing = true;
    LogSchemaGap(QStringLiteral(
        "Tabelle serialnumber_registration fehlt: neue Seriennummern werden nur mit einer "
        "benannten Sperre (GET_LOCK) gegen doppelte Registrierung geschützt; das genügt auf "
        "einem einzelnen Server, nicht in einem Cluster. Abhilfe: scripts/upgrade-db."));
}

bool DbClass::BoxEntryKeyHeld() {
    if (!m_boxEntryKey) {
        // A unique index whose only column is DevID; and whether the
        // registrations' table is there (RegisterDevice).
        bool held = false;
        bool registrations = false;
        try {
            ado::Recordset rs;
            OpenLookup(rs, QStringLiteral(
                               "SELECT (SELECT COUNT(*) FROM information_schema.STATISTICS s "
                               "WHERE s.TABLE_SCHEMA = DATABASE() AND s.TABLE_NAME = "
                               "'device_box' AND s.NON_UNIQUE = 0 AND s.COLUMN_NAME = 'DevID' "
                               "AND s.SEQ_IN_INDEX = 1 AND NOT EXISTS (SELECT 1 FROM "
                               "information_schema.STATISTICS t WHERE t.TABLE_SCHEMA = "
                               "s.TABLE_SCHEMA AND t.TABLE_NAME = s.TABLE_NAME AND "
                               "t.INDEX_NAME = s.INDEX_NAME AND t.SEQ_IN_INDEX = 2)) AS KeyCount, "
                               "(SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                               "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
                               "'serialnumber_registration') AS Registrations, (SELECT COUNT(*) "
                               "FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                               "AND TABLE_NAME = 'pellix_schema') AS SchemaTable;"));
            held = rs.Fields(QStringLiteral("KeyCount")).Value().ToLong() > 0;
            registrations = rs.Fields(QStringLiteral("Registrations")).Value().ToLong() > 0;
            const bool schemaTable = rs.Fields(QStringLiteral("SchemaTable")).Value().ToLong() > 0;
            rs.Close();
            // The history's marker, only where the program's schema table is.
            m_historyKept =
                schemaTable &&
                FirstRow(QStringLiteral("SELECT pellix_schema.Version FROM pellix_schema WHERE "
                                        "pellix_schema.Item = 'history';"),
                         QStringLiteral("Version"))
                        .value_or(QStringLiteral("0"))
                        .toInt() >= 1;
        } catch (const ado::Error& e) {
            if (e.Number() == ado::kErrLinkLost) {
                throw;  // asked again over the new link
            }
        }
        m_boxEntryKey = held;
        if (!registrations) {
            NoteRegistrationTableMissing();
        }
        if (!held) {
            LogSchemaGap(QStringLiteral(
                "device_box hat keinen eindeutigen Schlüssel auf DevID: jede Buchung wird mit "
                "einer benannten Sperre je Gerät (GET_LOCK) geschützt; das genügt auf einem "
                "einzelnen Server, nicht in einem Cluster. Abhilfe: scripts/upgrade-db."));
        }
    }
    return *m_boxEntryKey;
}

void DbClass::LockDevices(std::vector<Long> DevIDs) {
    if (BoxEntryKeyHeld()) {
        return;
    }
    std::sort(DevIDs.begin(), DevIDs.end());  // one order for every station: no deadlock
    DevIDs.erase(std::unique(DevIDs.begin(), DevIDs.end()), DevIDs.end());
    QStringList names;
    for (const Long devID : DevIDs) {
        if (std::find(m_lockedDevices.begin(), m_lockedDevices.end(), devID) ==
            m_lockedDevices.end()) {
            names << QStringLiteral("'pellix.device.") + Num(devID) + u'\'';
        }
    }
    GetNamedLocks(names, {});
    for (const Long devID : DevIDs) {
        if (std::find(m_lockedDevices.begin(), m_lockedDevices.end(), devID) ==
            m_lockedDevices.end()) {
            m_lockedDevices.push_back(devID);
        }
    }
}

void DbClass::ReleaseDeviceLocks() {
    if (m_lockedDevices.empty()) {
        return;
    }
    QStringList names;
    for (const Long devID : std::exchange(m_lockedDevices, {})) {
        names << QStringLiteral("'pellix.device.") + Num(devID) + u'\'';
    }
    try {
        ReleaseNamedLocks(names, {});
    } catch (const ado::Error&) {
        // A lost link has given the locks back with the session.
    }
}

void DbClass::GetNamedLocks(const QStringList& names, const ado::Params& params) {
    if (names.isEmpty()) {
        return;
    }
    // Another station holds such a lock for the few statements of a booking;
    // the wait ends well before the link's own timeout.
    const QString wait = Num(std::clamp(ReadTimeout() - 1, 1, 10));
    QStringList locks;
    for (qsizetype i = 0; i < names.size(); ++i) {
        locks << QStringLiteral("GET_LOCK(") + names[i] + QStringLiteral(", ") + wait +
                     QStringLiteral(") AS L") + Num(i);
    }
    ado::Recordset rs;
    OpenLookup(rs, QStringLiteral("SELECT ") + locks.join(QStringLiteral(", ")) + u';', params);
    bool all = !rs.IsEOF();
    for (qsizetype i = 0; all && i < names.size(); ++i) {
        const ado::Variant v = rs.Fields(QStringLiteral("L") + Num(i)).Value();
        all = !v.IsNull() && v.ToLong() == 1;
    }
    rs.Close();
    if (!all) {
        ReleaseNamedLocks(names, params);
        Raise(
            QStringLiteral("Eine andere Station bucht oder registriert dieses Gerät gerade. "
                           "Bitte die Seriennummer noch einmal scannen."));
    }
}

void DbClass::ReleaseNamedLocks(const QStringList& names, const ado::Params& params) {
    QStringList releases;
    for (const QString& name : names) {
        releases << QStringLiteral("RELEASE_LOCK(") + name + u')';
    }
    ado::Recordset rs;
    OpenLookup(rs, QStringLiteral("SELECT ") + releases.join(QStringLiteral(", ")) + u';', params);
    rs.Close();
}

bool DbClass::CheckSerNr(const QString& SerNr) {
    return FirstRow(QStringLiteral("SELECT SerialNumber From device_serialnumber WHERE "
                                   "SerialNumber = ?;"),
                    QStringLiteral("SerialNumber"), {ado::Variant(SerNr)})
        .has_value();
}

Integer DbClass::InsertSerNrWithDevID(QString& SerNr, Long DevID) {
    // 0 stands for "recorded already" and for a failed insert alike.
    try {
        SerNr = SerNr.trimmed();
        if (CheckSerNr(SerNr)) {
            return 0;
        }
        InsertSerNrRow(SerNr, DevID);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

void DbClass::InsertBoxIDWithDevID(Long DevID, Long BoxID, const HistoryNote& note,
                                   const QString& SerNr) {
    // Without the key, the device's lock: inside a transaction kept until it
    // ends (Commit, Rollback), otherwise until the insert is done.
    const bool ownLock = !DbCon->InTransaction();
    LockDevices({DevID});
    const auto release = qScopeGuard([&] {
        if (ownLock) {
            ReleaseDeviceLocks();
        }
    });
    bool inserting = false;  // the error came from the insert
    try {
        box_entries::WithRetries(
            [&] {
                inserting = false;
                if (GetNumberOfDevIDsInBoxDeviceTable(DevID) != 0) {
                    Raise(kAlreadyInBox);
                }
                inserting = true;
                try {
                    NoteHistory(note, {DevID}, {SerNr});
                    Execute(QStringLiteral("INSERT INTO device_box ( BoxID, DevID )") +
                            QStringLiteral("VALUES ( ") + Num(BoxID) + QStringLiteral(" , ") +
                            Num(DevID) + QStringLiteral(");"));
                } catch (const ado::Error& e) {
                    // Another station booked the device between the count and the
                    // insert: the unique key on the device refused it; same answer
                    // as the count's.
                    if (IsDuplicateKey(e)) {
                        inserting = false;
                        Raise(kAlreadyInBox);
                    }
                    throw;
                }
            },
            // Another node's write came first. A booking of its own is looked
            // at again and, when still free, made anew; inside a transaction
            // all of it is gone and only the caller can start again.
            [&](const ado::Error& e) {
                return inserting && IsWriteConflict(e) && !DbCon->InTransaction();
            });
    } catch (const ado::Error& e) {
        if (inserting && IsWriteConflict(e)) {
            AnswerWriteConflict({DevID});
        }
        throw;
    }
}

void DbClass::AnswerWriteConflict(const std::vector<Long>& booked) {
    // The server's answer to this look is the state after the write that won
    // (a cluster node waits for it: wsrep_sync_wait). A device another station
    // holds now gets the refusal one server gives; otherwise the worker learns
    // that nothing was booked, never a success.
    for (const Long device : booked) {
        if (GetNumberOfDevIDsInBoxDeviceTable(device) != 0) {
            Raise(kAlreadyInBox);
        }
    }
    Raise(kBookingCollided);
}
