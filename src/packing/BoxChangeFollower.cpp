#include "packing/BoxChangeFollower.h"

#include "db/LatestSerialNumbers.h"

#include "platform/ado/ConnectionString.h"
#include "platform/ado/Error.h"
#include "platform/settings/Settings.h"

#include <algorithm>
#include <utility>
#include <vector>

// The list after a scan, a removal or a range entry. Reading the whole list
// again would make every scan wait longer the fuller the box gets; instead the
// list is brought up to date with what changed in the box, and ends exactly as
// a full load would show it:
//
// - Order. The list statement sorts by device, then by serial number. That is
//   the order the server gave without it (the grouped derived table comes out
//   by device; each device's newest rows come off the index on DeviceID,
//   CreationDate, SerialNumber by serial number), so a full load shows the same
//   rows in the same order as before, and a row can be put where a full load
//   would put it (Place). Rows the server cannot tell apart (the same text, or
//   texts differing in trailing blanks) may come in either order, here as there.
// - What changed. The database notes every entry that comes into or leaves a
//   box under the box's next version (box_version, box_change, kept by
//   triggers on device_box, which only this program writes:
//   sql/upgrade-testlog.sql). Versions are committed in order per box, without
//   gaps. A full load reads the version before and after the list and count;
//   only when the two agree is the list known to be that version. The log is
//   used only while its marker (pellix_schema) says it is complete in the
//   version this program knows; a database without it, or with part of it,
//   gets full loads, and IT one line in the log.
// - Bringing it up to date. One statement (ChangesStatement) reads the box's
//   version, the changes after the list's version and the newest rows of the
//   devices they name; it costs what the changes cost, on the server and here,
//   not what the box holds. Those devices' rows are taken out of the list and
//   the fresh ones put in at their places, each announced to the grid on its
//   own (no reset, so the repaint stays that of the visible rows); the count
//   moves by the entries that came and went. A pending row goes as with a
//   fresh list, and the first row becomes current as it would be there.
// - Not followed. A serial number that a test station records for a device
//   already in the box is not noted (no trigger of the program on the
//   stations' tables, so that they never wait for it): the list shows it once
//   the device's entry changes, and at the latest when it is loaded in full.
// - Loaded in full: the box opened, "Eintrag hinzufügen", another box,
//   versions that do not follow on from the list's (the log emptied or cut),
//   the editor's own booking missing from the log, no complete log.

namespace packing {

namespace {

using ListVersion = BoxChangeFollower::ListVersion;

// Each row carries the device it stands for, so that removing a row removes
// that device, whatever other devices carry or carried the same number. The
// date only picks each device's newest rows; nobody reads it, so it is not
// fetched. The order is pinned (see above).
QString ListStatement(Long box) {
    return QStringLiteral(
               "SELECT device_serialnumber.SerialNumber, device_serialnumber.DeviceID ") +
           db::LatestSerNrFrom(db::LatestSerNrWording::BoxEditor,
                               QStringLiteral("device_box.BoxID = ") + QString::number(box)) +
           QStringLiteral(" ORDER BY T1.DevID, device_serialnumber.SerialNumber;");
}

// The server's answer to a statement on a table it does not have.
constexpr long kUnknownTable = 1146;

// The version of the change log that the upgrade marks complete once its
// tables and triggers are all in place (sql/upgrade-testlog.sql).
constexpr int kChangeLogVersion = 2;
const QString kMarker = QStringLiteral(
    "(SELECT pellix_schema.Version FROM pellix_schema WHERE pellix_schema.Item = 'change log')");

// The change log's marker and the box's change numbering as it stands (null:
// nothing noted yet), one row.
QString VersionStatement(Long box) {
    const QString row = QStringLiteral(" FROM box_version WHERE box_version.BoxID = ") +
                        QString::number(box) + u')';
    return QStringLiteral("SELECT ") + kMarker +
           QStringLiteral(" AS Marker, (SELECT CAST(box_version.Epoch AS CHAR)") + row +
           QStringLiteral(" AS Epoch, (SELECT box_version.Version") + row +
           QStringLiteral(" AS Version;");
}

// Tells IT once that the editor cannot follow the boxes' changes, and why.
void LogNoChangeLog(const QString& why) {
    DbClass::LogSchemaGap(QStringLiteral("Änderungsprotokoll der Kisten nicht nutzbar (") + why +
                          QStringLiteral("): der Kisten Editor lädt seine Liste nach jedem Scan "
                                         "ganz. Abhilfe: scripts/upgrade-db."));
}

// In one statement, so that all of it is one moment of the database: the
// box's numbering and box serial number (Kind 0, always one row), the changes
// noted after `version` (Kind 1), and the newest rows of the devices they name
// that are in the box now (Kind 2), picked as the list statement picks them.
// Every part starts from the box's changes, never from its entries.
// The version is a parameter (both marks), so that the statement stays the
// same while a box is open and the link keeps it prepared.
QString ChangesStatement(Long box) {
    const QString b = QString::number(box);
    const QString changed = QStringLiteral(" FROM box_change WHERE box_change.BoxID = ") + b +
                            QStringLiteral(" AND box_change.Version > ?");
    return QStringLiteral(
               "SELECT 0 AS Kind, box_version.Version, CAST(box_version.Epoch AS CHAR) AS "
               "Epoch, NULL AS DevID, NULL AS Delta, (SELECT box.BoxSNr FROM box WHERE "
               "box.BoxID = ") +
           b + QStringLiteral(") AS SerialNumber, ") + kMarker +
           QStringLiteral(" AS Marker FROM (SELECT ") + b +
           QStringLiteral(
               " AS BoxID) AS wanted LEFT JOIN box_version ON box_version.BoxID = "
               "wanted.BoxID"
               " UNION ALL SELECT 1, box_change.Version, NULL, box_change.DevID, "
               "box_change.Delta, NULL, NULL") +
           changed +
           QStringLiteral(
               " UNION ALL SELECT 2, NULL, NULL, device_serialnumber.DeviceID, NULL, "
               "device_serialnumber.SerialNumber, NULL ") +
           db::LatestSerNrFrom(
               db::LatestSerNrWording::ChangedDevices, QStringLiteral("device_box.BoxID = ") + b,
               QStringLiteral("(SELECT DISTINCT box_change.DevID") + changed + u')') +
           u';';
}

// A row's place in the list: by device, then by serial number as the server's
// binary collation compares them (code points, that is UTF-8 bytes; trailing
// blanks ignored).
struct ListKey {
    Long dev = 0;
    QByteArray serNr;
};

ListKey KeyOf(Long dev, const ado::Variant& serNr) {
    QByteArray text = serNr.ToText().toUtf8();
    while (text.endsWith(' ')) {
        text.chop(1);
    }
    return {dev, std::move(text)};
}

bool Before(const ListKey& a, const ListKey& b) {
    return a.dev != b.dev ? a.dev < b.dev : a.serNr < b.serNr;
}

// The first row of `rs` (in list order) that does not come before `key`, or
// (`after`) the first that comes after it, among its first `rows` rows (all
// when negative; a pending new row at the end is in no order).
int Place(const ado::Recordset& rs, const ListKey& key, bool after, int rows = -1) {
    const int ser = rs.FieldIndex(QStringLiteral("SerialNumber"));
    const int dev = rs.FieldIndex(QStringLiteral("DeviceID"));
    int lo = 0;
    int hi = rows < 0 ? static_cast<int>(rs.RecordCount()) : rows;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const ListKey k = KeyOf(rs.ValueAt(mid, dev).ToLong(), rs.ValueAt(mid, ser));
        if (after ? !Before(key, k) : Before(k, key)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The editor's own connection string (it holds the password: never shown).
QString ListConnectionString() {
    QString password;
    QString timeouts;
    try {
        password = settings::Text(settings::kTestLogPassword);
        timeouts = DbClass::TimeoutAttributes();
    } catch (const settings::SettingsError& e) {
        throw ado::Error(ado::kErrFailed, QString::fromStdString(e.what()),
                         QStringLiteral("Settings"));
    }
    return QStringLiteral("PROVIDER=MSDASQL;dsn=TestLogNew;uid=testlog;pwd=") +
           ado::QuoteConnectionValue(password) + QStringLiteral(";database=testlog") + timeouts +
           QStringLiteral(";");
}

ListVersion ReadListVersion(ado::Connection& con, Long box) {
    ado::Recordset rs;
    rs.CursorLocation = ado::adUseClient;
    ListVersion v;
    try {
        rs.Open(VersionStatement(box), con, ado::adOpenForwardOnly, ado::adLockReadOnly);
    } catch (const ado::Error& e) {
        // A database whose change log is not installed (yet): every refresh is
        // a full load, as before there was one.
        if (e.NativeError() == kUnknownTable) {
            LogNoChangeLog(e.Description());
            v.kept = false;
            return v;
        }
        throw;
    }
    const ado::Variant marker = rs.Fields(QStringLiteral("Marker")).Value();
    v.kept = !marker.IsNull() && marker.ToLong() == kChangeLogVersion;
    if (!v.kept) {
        // Tables without their triggers or the other way round, an upgrade
        // stopped half-way, an older layout: the marker comes last.
        LogNoChangeLog(
            QStringLiteral("pellix_schema meldet das Protokoll nicht als vollständig "
                           "in Version %1, sondern: %2")
                .arg(kChangeLogVersion)
                .arg(marker.IsNull() ? QStringLiteral("keine Angabe") : marker.ToText()));
    }
    if (!rs.Fields(QStringLiteral("Version")).Value().IsNull()) {
        v.epoch = rs.Fields(QStringLiteral("Epoch")).Value().ToText();
        v.version = rs.Fields(QStringLiteral("Version")).Value().ToInt64();
    }
    rs.Close();
    return v;
}

// What the changes statement read: the box as it stands, the changes noted
// after the list's version and the newest rows of the devices they name.
struct Changes {
    ListVersion now;
    QString boxSNr;
    struct Noted {
        qint64 version = 0;
        Long dev = 0;
        Long delta = 0;  // 1: the entry came, -1: it went
    };
    std::vector<Noted> noted;
    std::vector<std::pair<ListKey, ado::Variant>> fresh;
};

Changes ReadChanges(ado::Connection& con, Long box, qint64 after) {
    ado::Recordset rs;
    rs.CursorLocation = ado::adUseClient;
    const ado::Variant version(static_cast<long long>(after));
    rs.Open(ChangesStatement(box), con, ado::adOpenForwardOnly, ado::adLockReadOnly, -1,
            {version, version});
    const int kind = rs.FieldIndex(QStringLiteral("Kind"));
    const int ver = rs.FieldIndex(QStringLiteral("Version"));
    const int epoch = rs.FieldIndex(QStringLiteral("Epoch"));
    const int dev = rs.FieldIndex(QStringLiteral("DevID"));
    const int delta = rs.FieldIndex(QStringLiteral("Delta"));
    const int text = rs.FieldIndex(QStringLiteral("SerialNumber"));
    const int marker = rs.FieldIndex(QStringLiteral("Marker"));
    Changes c;
    for (int row = 0; row < rs.RecordCount(); ++row) {
        switch (rs.ValueAt(row, kind).ToLong()) {
            case 0:  // null for both while nothing is noted
                c.now.epoch = rs.ValueAt(row, epoch).ToText();
                if (!rs.ValueAt(row, ver).IsNull()) {
                    c.now.version = rs.ValueAt(row, ver).ToInt64();
                }
                c.boxSNr = rs.ValueAt(row, text).ToText();
                c.now.kept = !rs.ValueAt(row, marker).IsNull() &&
                             rs.ValueAt(row, marker).ToLong() == kChangeLogVersion;
                break;
            case 1:
                c.noted.push_back({rs.ValueAt(row, ver).ToInt64(), rs.ValueAt(row, dev).ToLong(),
                                   rs.ValueAt(row, delta).ToLong()});
                break;
            default: {
                const ado::Variant& serNr = rs.ValueAt(row, text);
                c.fresh.emplace_back(KeyOf(rs.ValueAt(row, dev).ToLong(), serNr), serNr);
                break;
            }
        }
    }
    rs.Close();
    return c;
}

// Whether the changes follow on from `list`, every one of them: the same
// numbering (or the list's before anything was noted), and each version after
// the list's up to the box's present one exactly once. Sorts `noted` by version.
bool FollowsOn(const ListVersion& list, std::vector<Changes::Noted>& noted,
               const ListVersion& now) {
    const bool sameNumbering = now.epoch == list.epoch;
    if (!sameNumbering && !list.epoch.isEmpty()) {
        return false;
    }
    const qint64 from = sameNumbering ? list.version : 0;
    std::sort(noted.begin(), noted.end(), [](const Changes::Noted& a, const Changes::Noted& b) {
        return a.version < b.version;
    });
    if (now.version - from != static_cast<qint64>(noted.size())) {
        return false;
    }
    for (std::size_t i = 0; i < noted.size(); ++i) {
        if (noted[i].version != from + 1 + static_cast<qint64>(i)) {
            return false;
        }
    }
    return true;
}

// Takes the rows of the changed devices out of `rs` and puts their fresh rows
// in at their places; the pending row goes. Returns the rows removed.
int Patch(ado::Recordset& rs, const Changes& c) {
    rs.DiscardEdit();
    std::vector<Long> devices;
    for (const Changes::Noted& n : c.noted) {
        devices.push_back(n.dev);
    }
    std::sort(devices.begin(), devices.end());
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    const int serField = rs.FieldIndex(QStringLiteral("SerialNumber"));
    const int devField = rs.FieldIndex(QStringLiteral("DeviceID"));
    int removed = 0;
    for (const Long d : devices) {
        const int first = Place(rs, ListKey{d, {}}, false);  // a device's rows follow each other
        while (first < rs.RecordCount() && rs.ValueAt(first, devField).ToLong() == d) {
            rs.RemoveRow(first);
            ++removed;
        }
    }
    for (const auto& [key, serNr] : c.fresh) {
        std::vector<ado::Variant> values(static_cast<std::size_t>(rs.FieldCount()));
        values[static_cast<std::size_t>(serField)] = serNr;
        values[static_cast<std::size_t>(devField)] = ado::Variant(static_cast<long>(key.dev));
        rs.InsertRow(Place(rs, key, true), std::move(values));
    }
    return removed;
}

}  // namespace

void BoxChangeFollower::OpenConnection(ado::Connection& con) {
    con.CursorLocation = ado::adUseClient;
    // The changes and the rows they name must come from one snapshot: a
    // repeatable-read transaction (here one statement long) has one.
    con.IsolationLevel = ado::adXactRepeatableRead;
    con.ConnectionString = ListConnectionString();
    con.Open();
}

BoxChangeFollower::Loaded BoxChangeFollower::Load(ado::Connection& con, DbClass& db, Long box,
                                                  ado::Recordset& list) {
    m_tracked = false;
    const ListVersion before = ReadListVersion(con, box);
    list.CursorLocation = ado::adUseClient;
    list.Open(ListStatement(box), con, ado::adOpenStatic, ado::adLockOptimistic, -1);
    Loaded loaded;
    loaded.boxKnown = !db.GetBoxSNrWithBoxID(box).isEmpty();
    list.DetachConnection();
    m_count = db.GetNumberOfDevIDswithBoxID(box);
    m_ownChange = {};
    const ListVersion after = before.kept ? ReadListVersion(con, box) : before;
    m_box = box;
    m_version = after;
    m_tracked = before.kept && before == after;
    loaded.count = m_count;
    loaded.followed = m_tracked;
    return loaded;
}

BoxChangeFollower::Applied BoxChangeFollower::Follow(ado::Connection& con, ado::Recordset& list) {
    Applied applied;
    Changes changes;
    try {
        changes = ReadChanges(con, m_box, m_version.version);
    } catch (const ado::Error& e) {
        if (e.NativeError() != kUnknownTable) {
            throw;
        }
        LogNoChangeLog(e.Description());  // a table of the log gone meanwhile
        m_tracked = false;
        return applied;
    }
    // The entry this editor has just made or removed must be among the
    // changes: if not, the log is not being kept (its triggers gone) whatever
    // its marker says.
    const OwnChange own = std::exchange(m_ownChange, {});
    const bool ownNoted =
        own.dev == 0 ||
        std::any_of(changes.noted.begin(), changes.noted.end(), [&](const Changes::Noted& n) {
            return n.dev == own.dev && n.delta == own.delta;
        });
    if (!changes.now.kept) {
        m_tracked = false;  // the marker went: the full load tells it
        return applied;
    }
    if (!ownNoted) {
        LogNoChangeLog(
            QStringLiteral("eine eigene Buchung oder Entnahme wurde nicht vermerkt; "
                           "fehlen die Trigger auf device_box?"));
        m_tracked = false;
        return applied;
    }
    if (!FollowsOn(m_version, changes.noted, changes.now)) {
        m_tracked = false;
        return applied;
    }

    applied.rowsRemoved = Patch(list, changes);
    applied.rowsAdded = static_cast<int>(changes.fresh.size());
    for (const Changes::Noted& n : changes.noted) {
        applied.entries += n.delta;
    }
    m_count += applied.entries;
    m_version = changes.now;
    list.MoveFirst();

    applied.followed = true;
    applied.count = m_count;
    applied.boxKnown = !changes.boxSNr.trimmed().isEmpty();
    applied.version = m_version.version;
    return applied;
}

int BoxChangeFollower::RowOfDevice(const ado::Recordset& list, Long dev, int rows) {
    const int row = Place(list, ListKey{dev, {}}, false, rows);  // the device's first row
    const int devField = list.FieldIndex(QStringLiteral("DeviceID"));
    return row < rows && list.ValueAt(row, devField).ToLong() == dev ? row : -1;
}

}  // namespace packing
