#include "frmAddBox.h"

#include "platform/ado/ConnectionString.h"
#include "platform/ado/Error.h"
#include "platform/settings/Settings.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/RecordsetGrid.h"
#include "platform/ui/Twips.h"

#include "packing/Misc.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <utility>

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
// that device, whatever other devices carry or carried the same number.
QString ListStatement(Long box) {
    return QStringLiteral(
               "SELECT device_serialnumber.SerialNumber, device_serialnumber.CreationDate, "
               "device_serialnumber.DeviceID") +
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
               "device_serialnumber.DeviceID = T1.DevID;");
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

bool ReadRequireTestPass() {
    try {
        return settings::Flag(settings::kRequireTestPass);
    } catch (const settings::SettingsError&) {
        return false;  // an unusable settings file fails the database first
    }
}

QPointer<frmAddBox>& SharedEditor() {
    static QPointer<frmAddBox> editor;
    return editor;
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
        auto* l = new QLabel(text, parent ? parent : this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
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

    grdDataGrid = new ui::RecordsetGrid(
        {{QStringLiteral("SerialNumber"), QStringLiteral("Seriennummer")}}, this);
    grdDataGrid->setObjectName(QStringLiteral("grdDataGrid"));
    grdDataGrid->setGeometry(ui::TwipsRect(360, 1800, 2295, 4335));
    grdDataGrid->setFont(ui::ClassicFont(8.25));

    auto button = [this](const char* name, const QString& caption, QRect geometry) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(geometry);
        b->setAutoDefault(false);  // Enter belongs to the grid and to the focused button
        return b;
    };
    cbtAdd = button("cbtAdd", QStringLiteral("Eintrag hinzufügen"),
                    ui::TwipsRect(3000, 1800, 1695, 615));
    cbtDelete = button("cbtDelete", QStringLiteral("Eintrag Löschen"),
                       ui::TwipsRect(3000, 2640, 1695, 615));
    cbtAddSequenz = button("cbtAddSequenz", QStringLiteral("Von - Bis Eingabe"),
                           ui::TwipsRect(3000, 3480, 1695, 615));

    picButtons = new QWidget(this);
    picButtons->setObjectName(QStringLiteral("picButtons"));
    picButtons->setGeometry(ui::TwipsRect(0, 6195, 4890, 300));
    picStatBox = new QWidget(this);
    picStatBox->setObjectName(QStringLiteral("picStatBox"));
    picStatBox->setGeometry(ui::TwipsRect(0, 6495, 4890, 300));

    auto nav = [this](const char* name, Nav kind, QRect geometry) {
        auto* b = new QToolButton(picStatBox);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(geometry);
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
    connect(cmdFirst, &QToolButton::clicked, this, [this] { cmdFirst_Click(); });
    connect(cmdPrevious, &QToolButton::clicked, this, [this] { cmdPrevious_Click(); });
    connect(cmdNext, &QToolButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdLast, &QToolButton::clicked, this, [this] { cmdLast_Click(); });
    connect(grdDataGrid, &ui::RecordsetGrid::Clicked, this, [this] { grdDataGrid_Click(); });
    connect(grdDataGrid, &ui::RecordsetGrid::KeyDown, this,
            [this](int key, Qt::KeyboardModifiers shift) { grdDataGrid_KeyDown(key, shift); });
    // The grid's own report of a refused save stays unseen.
    connect(grdDataGrid, &ui::RecordsetGrid::DataError, this, [](long, const QString&) {});

    m_requireTestPass = ReadRequireTestPass();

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
    // The sign only tells a box just created; it changes nothing else.
    m_boxID = value < 0 ? -value : value;
    lblBoxNRVal->setText(DbClass::Instance().GetBoxSNrWithBoxID(m_boxID));
    ReloadWithNewRow();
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
    if (!m_boxKnown) {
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

void frmAddBox::RefreshBoxRecordset() {
    // A short-lived connection of the window's own, not DbClass's.
    ado::Connection con;
    con.CursorLocation = ado::adUseClient;
    con.ConnectionString = ListConnectionString();
    con.Open();

    auto rs = std::make_unique<ado::Recordset>();
    rs->CursorLocation = ado::adUseClient;
    rs->WillChangeRecord = [this](int reason, long records, int& status, ado::Recordset& r) {
        adoPrimaryRS_WillChangeRecord(reason, records, status, r);
    };
    grdDataGrid->Bind(rs.get());
    adoPrimaryRS = std::move(rs);  // the previous list goes
    adoPrimaryRS->Open(ListStatement(m_boxID), con, ado::adOpenStatic, ado::adLockOptimistic, -1);

    m_boxKnown = !DbClass::Instance().GetBoxSNrWithBoxID(m_boxID).isEmpty();
    adoPrimaryRS->DetachConnection();
    con.Close();
    lblCountVal->setText(QString::number(DbClass::Instance().GetNumberOfDevIDswithBoxID(m_boxID)));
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

void frmAddBox::cbtAdd_Click() {
    try {
        ReloadWithNewRow();
    } catch (const std::exception& e) {
        ShowError(e);
        return;
    }
    grdDataGrid->setFocus(Qt::OtherFocusReason);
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
            DbClass::Instance().DeleteBoxIDWithDevID(m_boxID, devID);
            RefreshBoxRecordset();
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
    SetEntryButtons(true);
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
    // The booking may give the typed row up: the grid follows once, at the new row.
    const ui::RecordsetGrid::FollowOnce follow(*grdDataGrid);
    try {
        SaveNewRow();
        ReloadWithNewRow();
    } catch (const std::exception&) {
        // Ends quietly; the worker sees the list as it stands.
    }
}

// --- commands of the main window -----------------------------------------------------

void NewBoxCommand(QWidget* owner) {
    Long box = 0;
    try {
        box = DbClass::Instance().CreateBox();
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
        editor.SetBoxID(DbClass::Instance().GetBoxIDWithBoxSNr(boxSNr));
    } catch (const std::exception& e) {
        ShowError(e);
        return;
    }
    editor.exec();
}
