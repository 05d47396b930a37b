#include "frmAddBox.h"

#include "StationNote.h"

#include "platform/ado/ConnectionString.h"
#include "platform/ado/Error.h"
#include "platform/dialogs/DialogService.h"
#include "platform/settings/Settings.h"
#include "platform/ui/RecordsetGrid.h"
#include "platform/ui/Twips.h"

#include "formats/Misc.h"
#include "formats/ScannedBoxSNr.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

enum class Nav { First, Previous, Next, Last };

// The navigation buttons' 16 x 16 pictures: triangles, with a bar for the ends.
QIcon NavIcon(Nav kind) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const bool left = kind == Nav::First || kind == Nav::Previous;
    QPainterPath triangle;
    if (left) {
        triangle.moveTo(11, 3);
        triangle.lineTo(11, 13);
        triangle.lineTo(5, 8);
    } else {
        triangle.moveTo(5, 3);
        triangle.lineTo(5, 13);
        triangle.lineTo(11, 8);
    }
    triangle.closeSubpath();
    p.drawPath(triangle);
    if (kind == Nav::First) {
        p.drawRect(3, 3, 2, 10);
    } else if (kind == Nav::Last) {
        p.drawRect(11, 3, 2, 10);
    }
    return QIcon(pixmap);
}

// Each row carries the device it stands for, so that removing a row removes
// that device, whatever other devices carry or carried the same number. The
// date only picks each device's newest rows; nobody reads it, so it is not
// fetched. The order is pinned (see RefreshBoxRecordset).
QString ListStatement(Long box) {
    return QStringLiteral("SELECT device_serialnumber.SerialNumber, device_serialnumber.DeviceID") +
           QStringLiteral(" From device_serialnumber") + QStringLiteral(" INNER JOIN") +
           QStringLiteral(
               " (SELECT device_box.DevID, device_box.BoxID, "
               "Max(device_serialnumber.CreationDate) As MaxvonCreationDate From "
               "device_box") +
           QStringLiteral("  INNER JOIN device_serialnumber") +
           QStringLiteral("  ON device_box.DevID = device_serialnumber.DeviceID") +
           QStringLiteral(" Where device_box.BoxID = ") + QString::number(box) +
           QStringLiteral(" Group By device_box.DevID, device_box.BoxID") +
           QStringLiteral(") AS T1") +
           QStringLiteral("  ON device_serialnumber.CreationDate = T1.MaxvonCreationDate") +
           QStringLiteral(" AND device_serialnumber.DeviceID = T1.DevID") +
           QStringLiteral(
               " Where device_serialnumber.CreationDate = T1.MaxvonCreationDate AND "
               "device_serialnumber.DeviceID = T1.DevID") +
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
               "device_serialnumber.SerialNumber, NULL FROM (SELECT device_box.DevID, "
               "Max(device_serialnumber.CreationDate) AS MaxvonCreationDate FROM (SELECT "
               "DISTINCT box_change.DevID") +
           changed +
           QStringLiteral(
               ") AS changed STRAIGHT_JOIN device_box ON device_box.DevID = changed.DevID "
               "AND device_box.BoxID = ") +
           b +
           QStringLiteral(
               " STRAIGHT_JOIN device_serialnumber ON device_serialnumber.DeviceID = "
               "device_box.DevID GROUP BY device_box.DevID) AS T1 INNER JOIN "
               "device_serialnumber ON device_serialnumber.DeviceID = T1.DevID AND "
               "device_serialnumber.CreationDate = T1.MaxvonCreationDate;");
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

bool ReadFlag(const char* key) {
    try {
        return settings::Flag(key);
    } catch (const settings::SettingsError&) {
        return false;  // an unusable settings file fails the database first
    }
}

QPointer<frmAddBox>& SharedEditor() {
    static QPointer<frmAddBox> editor;
    return editor;
}

// A key that types a character (a scan's first one), not one that moves or ends.
bool StartsText(const QKeyEvent& key) {
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

void ShowError(const std::exception& e) {
    if (const auto* ado = dynamic_cast<const ado::Error*>(&e)) {
        ui::MsgBox(DbClass::ErrorText(*ado));
    } else {
        ui::MsgBox(QString::fromUtf8(e.what()));
    }
}

}  // namespace

frmAddBox::frmAddBox(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmAddBox"));
    setWindowTitle(QStringLiteral("Kisten Editor"));
    setModal(true);
    setFont(ui::ClassicFont(8.25));  // buttons and status line
    // No layout: the controls keep their places whatever the window's size.
    resize(ui::Px(4890), ui::Px(6795));

    auto label = [this](const char* name, const QString& text, QRect geometry, double points,
                        QWidget* parent) {
        auto* l = ui::Placed(new QLabel(text, parent ? parent : this), name, geometry);
        if (points > 0) {
            l->setFont(ui::ClassicFont(points));
        }
        return l;
    };
    lblBoxNR = label("lblBoxNR", QStringLiteral("Kisten Nr.:"), ui::TwipsRect(360, 120, 1935, 375),
                     18, nullptr);
    lblBoxNRVal = label("lblBoxNRVal", QString(), ui::TwipsRect(2280, 120, 2415, 375), 18, nullptr);
    lblCount = label("lblCount", QStringLiteral("Anzahl"), ui::TwipsRect(360, 720, 1935, 255), 12,
                     nullptr);
    lblCountVal = label("lblCountVal", QString(), ui::TwipsRect(2280, 720, 2415, 255), 12, nullptr);

    grdDataGrid =
        ui::Placed(new ui::RecordsetGrid(
                       {{QStringLiteral("SerialNumber"), QStringLiteral("Seriennummer")}}, this),
                   "grdDataGrid", ui::TwipsRect(360, 1800, 2295, 4335));
    grdDataGrid->setFont(ui::ClassicFont(8.25));

    auto button = [this](const char* name, const QString& caption, QRect geometry) {
        auto* b = ui::Placed(new QPushButton(caption, this), name, geometry);
        b->setAutoDefault(false);  // Enter belongs to the grid and to the focused button
        return b;
    };
    cbtAdd = button("cbtAdd", QStringLiteral("Eintrag hinzufügen"),
                    ui::TwipsRect(3000, 1800, 1695, 615));
    cbtDelete = button("cbtDelete", QStringLiteral("Eintrag Löschen"),
                       ui::TwipsRect(3000, 2640, 1695, 615));
    cbtAddSequenz = button("cbtAddSequenz", QStringLiteral("Von - Bis Eingabe"),
                           ui::TwipsRect(3000, 3480, 1695, 615));
    cbtPrintLabel = button("cbtPrintLabel", QStringLiteral("Etikett drucken"),
                           ui::TwipsRect(3000, 4320, 1695, 615));
    cbtPrintLabel->setEnabled(false);

    picButtons = ui::Placed(new QWidget(this), "picButtons", ui::TwipsRect(0, 6195, 4890, 300));
    picStatBox = ui::Placed(new QWidget(this), "picStatBox", ui::TwipsRect(0, 6495, 4890, 300));

    auto nav = [this](const char* name, Nav kind, QRect geometry) {
        auto* b = ui::Placed(new QToolButton(picStatBox), name, geometry);
        b->setIcon(NavIcon(kind));
        b->setIconSize(QSize(16, 16));
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    cmdFirst = nav("cmdFirst", Nav::First, ui::TwipsRect(0, 0, 345, 300));
    cmdPrevious = nav("cmdPrevious", Nav::Previous, ui::TwipsRect(345, 0, 345, 300));
    lblStatus = label("lblStatus", QString(), ui::TwipsRect(690, 0, 3360, 285), 0, picStatBox);
    cmdNext = nav("cmdNext", Nav::Next, ui::TwipsRect(4200, 0, 345, 300));
    cmdLast = nav("cmdLast", Nav::Last, ui::TwipsRect(4545, 0, 345, 300));

    connect(cbtAdd, &QPushButton::clicked, this, [this] { cbtAdd_Click(); });
    connect(cbtDelete, &QPushButton::clicked, this, [this] { cbtDelete_Click(); });
    connect(cbtAddSequenz, &QPushButton::clicked, this, [this] { cbtAddSequenz_Click(); });
    connect(cbtPrintLabel, &QPushButton::clicked, this, [this] { cbtPrintLabel_Click(); });
    connect(cmdFirst, &QToolButton::clicked, this, [this] { cmdFirst_Click(); });
    connect(cmdPrevious, &QToolButton::clicked, this, [this] { cmdPrevious_Click(); });
    connect(cmdNext, &QToolButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdLast, &QToolButton::clicked, this, [this] { cmdLast_Click(); });
    connect(grdDataGrid, &ui::RecordsetGrid::Clicked, this, [this] { grdDataGrid_Click(); });
    connect(grdDataGrid, &ui::RecordsetGrid::KeyDown, this,
            [this](int key, Qt::KeyboardModifiers shift) { grdDataGrid_KeyDown(key, shift); });
    // The grid's own report of a refused save stays unseen.
    connect(grdDataGrid, &ui::RecordsetGrid::DataError, this, [](long, const QString&) {});

    m_requireTestPass = ReadFlag(settings::kRequireTestPass);

    // Key preview: the window sees keys before the focused control.
    qApp->installEventFilter(this);
}

frmAddBox::~frmAddBox() {
    qApp->removeEventFilter(this);
    grdDataGrid->Bind(nullptr);
}

frmAddBox& frmAddBox::Instance(QWidget* owner) {
    QPointer<frmAddBox>& editor = SharedEditor();
    if (!editor) {
        editor = new frmAddBox(owner);  // owned by `owner`, or by the caller's lifetime
    }
    return *editor;
}

// --- opening ----------------------------------------------------------------------

void frmAddBox::SetBoxID(Long value) {
    m_boxKnown = false;
    m_unknownTold = false;
    m_bookedDev = 0;
    cbtPrintLabel->setEnabled(false);
    // The sign only tells a box just created; it changes nothing else.
    m_boxID = value < 0 ? -value : value;
    m_listTracked = false;  // opening reads the whole list
    lblBoxNRVal->setText(DbClass::Instance().GetBoxSNrWithBoxID(m_boxID));
    ReloadWithNewRow();
    cbtPrintLabel->setEnabled(m_boxKnown);
}

bool frmAddBox::event(QEvent* e) {
    const bool result = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate) {
        Form_Activate();
    }
    return result;
}

void frmAddBox::Form_Activate() {
    grdDataGrid->setFocus(Qt::ActiveWindowFocusReason);
    // Told once: a window manager may activate the window twice on its way up.
    if (!m_boxKnown && !std::exchange(m_unknownTold, true)) {
        close();
        ui::MsgBox(QStringLiteral("Kistennummer unbekannt"));
    }
}

void frmAddBox::done(int result) {
    ui::SetMousePointer(ui::PointerDefault);
    QDialog::done(result);
}

void frmAddBox::keyPressEvent(QKeyEvent* e) {
    // Escape does not close the editor; it only ends a cell edit.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// --- list -------------------------------------------------------------------------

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
void frmAddBox::RefreshBoxRecordset() {
    // A short-lived connection of the window's own, not DbClass's.
    ado::Connection con;
    con.CursorLocation = ado::adUseClient;
    // The changes and the rows they name must come from one snapshot: a
    // repeatable-read transaction (here one statement long) has one.
    con.IsolationLevel = ado::adXactRepeatableRead;
    con.ConnectionString = ListConnectionString();
    con.Open();
    const bool current = m_listTracked && m_listBox == m_boxID && adoPrimaryRS &&
                         adoPrimaryRS->State() == ado::adStateOpen;
    // Rows come and go one by one: the grid follows once, where the list ends.
    const ui::RecordsetGrid::FollowOnce follow(*grdDataGrid);
    bool applied = false;
    if (current) {
        try {
            applied = ApplyChanges(con);
        } catch (const ado::Error& e) {
            if (e.NativeError() != kUnknownTable) {
                throw;
            }
            LogNoChangeLog(e.Description());  // a table of the log gone meanwhile
        }
    }
    if (!applied) {
        LoadList(con);
    }
    con.Close();
}

frmAddBox::ListVersion frmAddBox::ReadListVersion(ado::Connection& con, Long box) {
    ado::Recordset rs;
    rs.CursorLocation = ado::adUseClient;
    frmAddBox::ListVersion v;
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

void frmAddBox::LoadList(ado::Connection& con) {
    m_listTracked = false;
    const ListVersion before = ReadListVersion(con, m_boxID);

    auto rs = std::make_unique<ado::Recordset>();
    rs->CursorLocation = ado::adUseClient;
    rs->WillChangeRecord = [this](int reason, long records, int& status, ado::Recordset& r) {
        adoPrimaryRS_WillChangeRecord(reason, records, status, r);
    };
    // Loaded before it replaces the previous list: a list that cannot be
    // loaded leaves the one on the screen in place.
    rs->Open(ListStatement(m_boxID), con, ado::adOpenStatic, ado::adLockOptimistic, -1);
    grdDataGrid->Bind(rs.get());
    adoPrimaryRS = std::move(rs);  // the previous list goes

    m_boxKnown = !DbClass::Instance().GetBoxSNrWithBoxID(m_boxID).isEmpty();
    adoPrimaryRS->DetachConnection();
    m_count = DbClass::Instance().GetNumberOfDevIDswithBoxID(m_boxID);
    m_ownChange = {};
    const ListVersion after = before.kept ? ReadListVersion(con, m_boxID) : before;
    m_listBox = m_boxID;
    m_listVersion = after;
    m_listTracked = before.kept && before == after;
    ShowCount();
}

bool frmAddBox::ApplyChanges(ado::Connection& con) {
    ado::Recordset changes;
    changes.CursorLocation = ado::adUseClient;
    const ado::Variant after(static_cast<long long>(m_listVersion.version));
    changes.Open(ChangesStatement(m_boxID), con, ado::adOpenForwardOnly, ado::adLockReadOnly, -1,
                 {after, after});
    const int kind = changes.FieldIndex(QStringLiteral("Kind"));
    const int version = changes.FieldIndex(QStringLiteral("Version"));
    const int epoch = changes.FieldIndex(QStringLiteral("Epoch"));
    const int dev = changes.FieldIndex(QStringLiteral("DevID"));
    const int delta = changes.FieldIndex(QStringLiteral("Delta"));
    const int text = changes.FieldIndex(QStringLiteral("SerialNumber"));
    const int marker = changes.FieldIndex(QStringLiteral("Marker"));
    // The entry this editor has just made or removed must be among the
    // changes: if not, the log is not being kept (its triggers gone) whatever
    // its marker says.
    const OwnChange own = std::exchange(m_ownChange, {});
    bool ownNoted = own.dev == 0;

    ListVersion now;
    QString boxSNr;
    std::vector<std::pair<qint64, Long>> noted;  // version, entries that came (-1: went)
    std::vector<Long> devices;
    std::vector<std::pair<ListKey, ado::Variant>> fresh;
    for (int row = 0; row < changes.RecordCount(); ++row) {
        switch (changes.ValueAt(row, kind).ToLong()) {
            case 0:  // null for both while nothing is noted
                now.epoch = changes.ValueAt(row, epoch).ToText();
                if (!changes.ValueAt(row, version).IsNull()) {
                    now.version = changes.ValueAt(row, version).ToInt64();
                }
                boxSNr = changes.ValueAt(row, text).ToText();
                now.kept = !changes.ValueAt(row, marker).IsNull() &&
                           changes.ValueAt(row, marker).ToLong() == kChangeLogVersion;
                break;
            case 1:
                ownNoted = ownNoted || (changes.ValueAt(row, dev).ToLong() == own.dev &&
                                        changes.ValueAt(row, delta).ToLong() == own.delta);
                noted.emplace_back(changes.ValueAt(row, version).ToInt64(),
                                   changes.ValueAt(row, delta).ToLong());
                devices.push_back(changes.ValueAt(row, dev).ToLong());
                break;
            default: {
                const ado::Variant& serNr = changes.ValueAt(row, text);
                fresh.emplace_back(KeyOf(changes.ValueAt(row, dev).ToLong(), serNr), serNr);
                break;
            }
        }
    }
    changes.Close();
    if (!now.kept) {
        return false;  // the marker went: LoadList tells it
    }
    if (!ownNoted) {
        LogNoChangeLog(
            QStringLiteral("eine eigene Buchung oder Entnahme wurde nicht vermerkt; "
                           "fehlen die Trigger auf device_box?"));
        return false;
    }
    // The changes must follow on from the list's version, every one of them.
    const bool sameNumbering = now.epoch == m_listVersion.epoch;
    if (!sameNumbering && !m_listVersion.epoch.isEmpty()) {
        return false;
    }
    const qint64 from = sameNumbering ? m_listVersion.version : 0;
    std::sort(noted.begin(), noted.end());
    if (now.version - from != static_cast<qint64>(noted.size())) {
        return false;
    }
    for (std::size_t i = 0; i < noted.size(); ++i) {
        if (noted[i].first != from + 1 + static_cast<qint64>(i)) {
            return false;
        }
    }

    ado::Recordset& rs = *adoPrimaryRS;
    rs.DiscardEdit();
    std::sort(devices.begin(), devices.end());
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    const int serField = rs.FieldIndex(QStringLiteral("SerialNumber"));
    const int devField = rs.FieldIndex(QStringLiteral("DeviceID"));
    for (const Long d : devices) {
        const int first = Place(rs, ListKey{d, {}}, false);  // a device's rows follow each other
        while (first < rs.RecordCount() && rs.ValueAt(first, devField).ToLong() == d) {
            rs.RemoveRow(first);
        }
    }
    for (auto& [key, serNr] : fresh) {
        std::vector<ado::Variant> values(static_cast<std::size_t>(rs.FieldCount()));
        values[static_cast<std::size_t>(serField)] = serNr;
        values[static_cast<std::size_t>(devField)] = ado::Variant(static_cast<long>(key.dev));
        rs.InsertRow(Place(rs, key, true), std::move(values));
    }
    for (const auto& [v, change] : noted) {
        m_count += change;
    }
    m_boxKnown = !boxSNr.trimmed().isEmpty();
    m_listVersion = now;
    rs.MoveFirst();
    ShowCount();
    return true;
}

void frmAddBox::ShowCount() {
    lblCountVal->setText(QString::number(m_count));
}

void frmAddBox::ReloadWithNewRow() {
    // The list is reloaded and moved twice: the worker sees only where it ends.
    const ui::RecordsetGrid::FollowOnce follow(*grdDataGrid);
    try {
        RefreshBoxRecordset();
    } catch (const ado::Error& e) {
        if (e.Number() != ado::kErrLinkLost) {
            throw;
        }
        // The link broke just now (the server or a cluster node went away):
        // the list is read once more over a new link (on a cluster it leads to
        // a live node), so that the next scan has its row. Fails that too,
        // the caller tells it.
        RefreshBoxRecordset();
    }
    StartNewRow();
}

void frmAddBox::StartNewRow() {
    try {
        if (adoPrimaryRS->RecordCount() > 0) {
            adoPrimaryRS->MoveLast();
        }
        adoPrimaryRS->AddNew();
        SetEntryButtons(false);
    } catch (const ado::Error& e) {
        ui::MsgBox(e.Description());
    }
}

void frmAddBox::SaveNewRow() {
    try {
        adoPrimaryRS->UpdateBatch();
    } catch (const ado::Error& e) {
        // The booking always refuses the recordset's own save.
        if (e.Number() != ado::kErrCancelled) {
            ui::MsgBox(e.Description());
        }
    }
}

void frmAddBox::SetEntryButtons(bool enabled) {
    cbtDelete->setEnabled(enabled);
    cbtAdd->setEnabled(enabled);
}

// --- buttons ----------------------------------------------------------------------

void frmAddBox::ReturnToScanRow() {
    grdDataGrid->setFocus(Qt::OtherFocusReason);
}

void frmAddBox::ShowBookedRow() {
    const Long dev = std::exchange(m_bookedDev, 0);
    if (dev == 0 || !adoPrimaryRS || adoPrimaryRS->State() != ado::adStateOpen) {
        return;
    }
    // The list's rows in their order; the new row waits at the end.
    const ado::Recordset& rs = *adoPrimaryRS;
    int rows = static_cast<int>(rs.RecordCount());
    if (rows > 0 && rs.IsPendingRow(rows - 1)) {
        --rows;
    }
    const int row = Place(rs, ListKey{dev, {}}, false, rows);  // the device's first row
    if (row < rows && rs.ValueAt(row, rs.FieldIndex(QStringLiteral("DeviceID"))).ToLong() == dev) {
        grdDataGrid->scrollTo(grdDataGrid->model()->index(row, 0));
    }
}

void frmAddBox::cbtAdd_Click() {
    // The whole list, also what the change log does not follow: serial
    // numbers the test stations record for devices in the box.
    m_listTracked = false;
    try {
        ReloadWithNewRow();
    } catch (const std::exception& e) {
        ShowError(e);
    }
    ReturnToScanRow();
}

void frmAddBox::cbtDelete_Click() {
    if (grdDataGrid->CurrentRow() < 0 || !adoPrimaryRS ||
        adoPrimaryRS->State() != ado::adStateOpen) {
        return;
    }
    try {
        const ado::Variant serNr = adoPrimaryRS->Fields(QStringLiteral("SerialNumber")).Value();
        if (Misc::IsValidSerNr(serNr) && adoPrimaryRS->EditMode() != ado::adEditAdd) {
            const Long devID = adoPrimaryRS->Fields(QStringLiteral("DeviceID")).Value().ToLong();
            DbClass::Instance().DeleteBoxIDWithDevID(
                m_boxID, devID, packing::StationNote(DbClass::Way::Deletion), serNr.ToText());
            m_ownChange = {devID, -1};
            // The next scan goes into a row of its own, not onto this button.
            ReloadWithNewRow();
            ReturnToScanRow();
            return;
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
    SetEntryButtons(true);
    ReturnToScanRow();
}

void frmAddBox::cbtPrintLabel_Click() {
    ShowLabel(label::EmptyBox::Refuse);
}

void frmAddBox::ShowLabel(label::EmptyBox emptyBox) {
    label::ShowBoxLabel(m_boxID, this, emptyBox);
    // Back from the preview: the keys go into the scan row.
    ReturnToScanRow();
}

void frmAddBox::cmdFirst_Click() {
    Navigate(Move::First);
}

void frmAddBox::cmdLast_Click() {
    Navigate(Move::Last);
}

void frmAddBox::cmdNext_Click() {
    Navigate(Move::Next);
}

void frmAddBox::cmdPrevious_Click() {
    Navigate(Move::Previous);
}

bool frmAddBox::Navigate(Move move) {
    try {
        if (!SettlePendingRow()) {
            return false;
        }
        switch (move) {
            case Move::First:
                adoPrimaryRS->MoveFirst();
                break;
            case Move::Last:
                adoPrimaryRS->MoveLast();
                break;
            case Move::Next:
                if (!adoPrimaryRS->IsEOF()) {
                    adoPrimaryRS->MoveNext();
                }
                if (adoPrimaryRS->IsEOF() && adoPrimaryRS->RecordCount() > 0) {
                    adoPrimaryRS->MoveLast();
                }
                break;
            case Move::Previous:
                if (!adoPrimaryRS->IsBOF()) {
                    adoPrimaryRS->MovePrevious();
                }
                if (adoPrimaryRS->IsBOF() && adoPrimaryRS->RecordCount() > 0) {
                    adoPrimaryRS->MoveFirst();
                }
                break;
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
    return true;
}

// Before a move, the list must hold what the grid shows: the cell editor's
// text goes in first. A typed new row is then booked as Enter books it, and
// the move gives way to the fresh row that the next scan goes into; an empty
// new row is given up without a word and the move goes on.
bool frmAddBox::SettlePendingRow() {
    switch (PendingRow()) {
        case Pending::None:
            return true;
        case Pending::Empty:
            adoPrimaryRS->CancelUpdate();
            return true;
        case Pending::Typed:
            EndEntry();
            return false;
    }
    return true;
}

frmAddBox::Pending frmAddBox::PendingRow() {
    grdDataGrid->CommitEditor();
    if (!adoPrimaryRS || adoPrimaryRS->State() != ado::adStateOpen ||
        adoPrimaryRS->EditMode() != ado::adEditAdd) {
        return Pending::None;
    }
    return Misc::IsEmptyValue(adoPrimaryRS->Fields(QStringLiteral("SerialNumber")).Value())
               ? Pending::Empty
               : Pending::Typed;
}

// --- keys and grid events ------------------------------------------------------------

bool frmAddBox::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // Once per key: when it reaches the focused control of this window.
        if (widget && widget->window() == this && (widget == focus || (!focus && widget == this))) {
            const auto* key = static_cast<QKeyEvent*>(e);
            // A scan typed while a stored row is current (after a range, a
            // removal that found nothing, a click into the list) goes into a
            // new row of its own, never over the stored one.
            if (widget == grdDataGrid && StartsText(*key) && adoPrimaryRS &&
                adoPrimaryRS->State() == ado::adStateOpen &&
                adoPrimaryRS->EditMode() != ado::adEditAdd) {
                StartNewRow();
            }
            // The key is on its way to `watched`. What the window does with it
            // may close the cell editor that is to receive it, and a message
            // box's event loop may delete that editor before the key arrives.
            const QPointer<QObject> receiver(watched);
            const bool moved = Form_KeyDown(key->key(), key->modifiers());
            // A key that ended a typed entry has done its work: the grid would
            // otherwise move off the fresh row at once.
            if (!moved || !receiver) {
                return true;
            }
        }
    }
    // A click into the list while a serial number is typed into the new row
    // books it as Enter does; the click itself gives way to the fresh row.
    if (watched == grdDataGrid->viewport()) {
        if (e->type() == QEvent::MouseButtonPress && PendingRow() == Pending::Typed) {
            m_clickGivenWay = true;
            EndEntry();
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease && std::exchange(m_clickGivenWay, false)) {
            return true;  // the rest of that click
        }
    }
    return QDialog::eventFilter(watched, e);  // otherwise never consumed
}

bool frmAddBox::Form_KeyDown(int key, Qt::KeyboardModifiers shift) {
    const bool ctrlAlone = (shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ==
                           Qt::ControlModifier;
    switch (key) {
        case Qt::Key_End:
            return Navigate(Move::Last);
        case Qt::Key_Home:
            return Navigate(Move::First);
        case Qt::Key_Up:
        case Qt::Key_PageUp:
            return Navigate(ctrlAlone ? Move::First : Move::Previous);
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            return Navigate(ctrlAlone ? Move::Last : Move::Next);
        default:
            return true;
    }
}

void frmAddBox::grdDataGrid_Click() {
    cbtDelete->setEnabled(true);
    if (!adoPrimaryRS || adoPrimaryRS->State() != ado::adStateOpen) {
        return;
    }
    const std::vector<int> selected = grdDataGrid->SelectedRows();
    if (selected.empty()) {
        return;
    }
    try {
        adoPrimaryRS->MoveTo(selected.front());
    } catch (const ado::Error&) {
        // A refused save of the pending row: the grid shows where the list stands.
    }
}

void frmAddBox::grdDataGrid_KeyDown(int key, Qt::KeyboardModifiers /*shift*/) {
    if (ui::RecordsetGrid::EndsEntry(key)) {
        EndEntry();
    }
}

void frmAddBox::EndEntry() {
    {
        // The booking may give the typed row up: the grid follows once, at the new row.
        const ui::RecordsetGrid::FollowOnce follow(*grdDataGrid);
        try {
            SaveNewRow();
            ReloadWithNewRow();
        } catch (const std::exception&) {
            // Ends quietly; the worker sees the list as it stands.
        }
    }
    ShowBookedRow();
    ReturnToScanRow();
}

// --- commands of the main window -----------------------------------------------------

void NewBoxCommand(QWidget* owner) {
    Long box = 0;
    try {
        box = DbClass::Instance().CreateBox(packing::StationNote(DbClass::Way::NewBox));
    } catch (const ado::Error&) {
        return;  // CreateBox has reported it; no editor for a box that was not made
    }
    frmAddBox& editor = frmAddBox::Instance(owner);
    try {
        editor.SetBoxID(-box);
    } catch (const std::exception& e) {
        ShowError(e);
        return;
    }
    if (ReadFlag(settings::kLabelPrintOnNewBox)) {
        // Once the editor is up: the label goes on the box before its devices.
        QTimer::singleShot(0, &editor, [&editor] { editor.ShowLabel(label::EmptyBox::Allow); });
    }
    editor.exec();
}

void ChangeBoxCommand(QWidget* owner) {
    const QString boxSNr = ui::InputBox(QStringLiteral("Bitte KistenSerienNummer eingeben"),
                                        QStringLiteral("Kistennummerneingabe"), QString());
    if (boxSNr.isEmpty()) {
        return;
    }
    frmAddBox& editor = frmAddBox::Instance(owner);
    try {
        editor.SetBoxID(DbClass::Instance().GetBoxIDWithBoxSNr(label::ScannedBoxSNr(boxSNr)));
    } catch (const std::exception& e) {
        ShowError(e);
        return;
    }
    editor.exec();
}
