#include "frmAddBox.h"

#include "StationNote.h"

#include "platform/core/Error.h"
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
    m_follower.Forget();  // opening reads the whole list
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

// The list after a scan, a removal or a range entry: brought up to date with
// what changed in the box where the change log tells it, else loaded in full
// (BoxChangeFollower).
void frmAddBox::RefreshBoxRecordset() {
    ado::Connection con;
    packing::BoxChangeFollower::OpenConnection(con);
    // Rows come and go one by one: the grid follows once, where the list ends.
    const ui::RecordsetGrid::FollowOnce follow(*grdDataGrid);
    if (adoPrimaryRS && adoPrimaryRS->State() == ado::adStateOpen && m_follower.Follows(m_boxID)) {
        const packing::BoxChangeFollower::Applied applied = m_follower.Follow(con, *adoPrimaryRS);
        if (applied.followed) {
            m_boxKnown = applied.boxKnown;
            ShowCount(applied.count);
            con.Close();
            return;
        }
    }
    auto rs = std::make_unique<ado::Recordset>();
    rs->WillChangeRecord = [this](int reason, long records, int& status, ado::Recordset& r) {
        adoPrimaryRS_WillChangeRecord(reason, records, status, r);
    };
    // Loaded before it replaces the previous list: a list that cannot be
    // loaded leaves the one on the screen in place.
    const packing::BoxChangeFollower::Loaded loaded =
        m_follower.Load(con, DbClass::Instance(), m_boxID, *rs);
    grdDataGrid->Bind(rs.get());
    adoPrimaryRS = std::move(rs);  // the previous list goes
    m_boxKnown = loaded.boxKnown;
    ShowCount(loaded.count);
    con.Close();
}

void frmAddBox::ShowCount(Long count) {
    lblCountVal->setText(QString::number(count));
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
    const int row = packing::BoxChangeFollower::RowOfDevice(rs, dev, rows);
    if (row >= 0) {
        grdDataGrid->scrollTo(grdDataGrid->model()->index(row, 0));
    }
}

void frmAddBox::cbtAdd_Click() {
    // The whole list, also what the change log does not follow: serial
    // numbers the test stations record for devices in the box.
    m_follower.Forget();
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
            m_follower.NoteOwnChange(devID, -1);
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
