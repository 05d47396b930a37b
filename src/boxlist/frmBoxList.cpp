#include "boxlist/frmBoxList.h"

#include "boxlist/BoxCondition.h"
#include "boxlist/CsvFile.h"
#include "boxlist/DataReportKelvo.h"
#include "boxlist/DataReportStandard.h"
#include "boxlist/KhkFile.h"
#include "db/DbClass.h"
#include "formats/ScannedBoxSNr.h"
#include "platform/core/Error.h"
#include "platform/dialogs/DialogService.h"
#include "platform/ui/RecordsetGrid.h"
#include "platform/ui/Twips.h"
#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

namespace {

// A current entry that can be read or deleted (not before the first, after
// the last, or the hole a deletion leaves).
bool HasCurrent(ado::Recordset& rs) {
    if (rs.State() != ado::adStateOpen) {
        return false;
    }
    try {
        rs.Bookmark();
        return true;
    } catch (const ado::Error&) {
        return false;
    }
}

}  // namespace

frmBoxList::frmBoxList(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frmBoxList"));
    setWindowTitle(QStringLiteral("Seriennummern Liste"));
    setFixedSize(ui::Px(4830), ui::Px(6900));

    const QFont gridFont = ui::ClassicFont(8.25);
    setFont(gridFont);
    grdDataGrid = ui::Placed(
        new ui::RecordsetGrid({{QStringLiteral("BoxID"), QStringLiteral("Kiste")}}, this),
        "grdDataGrid", ui::TwipsRect(480, 240, 2295, 3135));
    grdDataGrid->setFont(gridFont);

    auto makeButton = [this](const char* name, const QString& caption, QRect geometry) {
        return ui::Placed(new QPushButton(caption, this), name, geometry);
    };
    cbtMkKHKFile = makeButton("cbtMkKHKFile", QStringLiteral("KHK Datei erstellen"),
                              ui::TwipsRect(480, 5880, 1695, 375));

    grdSerNrList = ui::Placed(
        new ui::RecordsetGrid({{QStringLiteral("BoxSNr"), QStringLiteral("Kiste")},
                               {QStringLiteral("SerialNumber"), QStringLiteral("Seriennummer")}},
                              this),
        "grdSerNrList", ui::TwipsRect(480, 3600, 3735, 2055));
    grdSerNrList->setFont(gridFont);
    // The files write this list; it shows what they will write, nothing to edit.
    grdSerNrList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the next control, as the tab order says.
    grdDataGrid->setTabKeyNavigation(false);
    grdSerNrList->setTabKeyNavigation(false);

    cmdAdd = makeButton("cmdAdd", QStringLiteral("Eintrag hinzufügen"),
                        ui::TwipsRect(3000, 240, 1575, 540));
    cmdDelete = makeButton("cmdDelete", QStringLiteral("Eintrag löschen"),
                           ui::TwipsRect(3000, 960, 1575, 540));
    cbtSerNrReportKelvo = makeButton("cbtSerNrReportKelvo", QStringLiteral("Kelvo Bericht"),
                                     ui::TwipsRect(2520, 5880, 1695, 375));
    cbtMkCVSFile = makeButton("cbtMkCVSFile", QStringLiteral("CVS Datei erstellen"),
                              ui::TwipsRect(480, 6360, 1695, 375));
    cbtSerNrReportStandart =
        makeButton("cbtSerNrReportStandart", QStringLiteral("Standart Bericht"),
                   ui::TwipsRect(2520, 6360, 1695, 375));

    setTabOrder(grdDataGrid, cbtMkKHKFile);
    setTabOrder(cbtMkKHKFile, grdSerNrList);
    setTabOrder(grdSerNrList, cmdAdd);
    setTabOrder(cmdAdd, cmdDelete);
    setTabOrder(cmdDelete, cbtSerNrReportKelvo);
    setTabOrder(cbtSerNrReportKelvo, cbtMkCVSFile);
    setTabOrder(cbtMkCVSFile, cbtSerNrReportStandart);

    connect(cmdAdd, &QPushButton::clicked, this, &frmBoxList::cmdAdd_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmBoxList::cmdDelete_Click);
    connect(cbtMkKHKFile, &QPushButton::clicked, this,
            [this] { RunOutput([this] { boxlist::MkKHKFile(*m_adoSerNrRS); }); });
    connect(cbtMkCVSFile, &QPushButton::clicked, this,
            [this] { RunOutput([this] { boxlist::MkCSVFile(*m_adoSerNrRS); }); });
    connect(cbtSerNrReportStandart, &QPushButton::clicked, this,
            [this] { RunOutput([this] { boxlist::SerNrReportStandart(*m_adoPrimaryRS, this); }); });
    connect(cbtSerNrReportKelvo, &QPushButton::clicked, this,
            [this] { RunOutput([this] { boxlist::SerNrReportKelvo(*m_adoPrimaryRS, this); }); });
    connect(grdDataGrid, &ui::RecordsetGrid::KeyDown, this,
            [this](int key, Qt::KeyboardModifiers) { grdDataGrid_KeyDown(key); });
    connect(grdDataGrid, &ui::RecordsetGrid::Clicked, this, &frmBoxList::grdDataGrid_Click);
    connect(grdDataGrid, &ui::RecordsetGrid::MouseDown, this,
            [this](Qt::MouseButton) { grdDataGrid_MouseDown(); });
    // The grid's DataError stays unconnected: refused entries show no message of their own.

    // Lists exist from the start, so the commands always have something to read.
    m_adoPrimaryRS = std::make_unique<ado::Recordset>();
    NewSerNrList();

    // Activation by another window of the program is seen on the application.
    qApp->installEventFilter(this);
}

frmBoxList::~frmBoxList() {
    qApp->removeEventFilter(this);
}

void frmBoxList::NewSerNrList() {
    auto rs = std::make_unique<ado::Recordset>();
    rs->AppendField(QStringLiteral("BoxSNr"), ado::adVariant);
    rs->AppendField(QStringLiteral("Serialnumber"), ado::adVariant);
    rs->CursorLocation = ado::adUseClient;
    rs->Open();
    m_adoSerNrRS = std::move(rs);
}

void frmBoxList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        m_afterOtherWindow = false;
        Form_Activate();
    }
}

bool frmBoxList::eventFilter(QObject* watched, QEvent* event) {
    // A Tab before the first character of a box number (a scanner's prefix)
    // keeps the focus in the list, so that the number goes into the entry
    // waiting for it instead of onto the buttons.
    if (event->type() == QEvent::KeyPress && watched == grdDataGrid) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
            m_adoPrimaryRS->EditMode() == ado::adEditAdd && CurrentBoxNumberText().isEmpty()) {
            return true;
        }
    }
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType() && isVisible()) {
        auto* window = static_cast<QWidget*>(watched);
        if (window == this) {
            if (m_afterOtherWindow) {
                m_afterOtherWindow = false;
                Form_Activate();
            }
        } else if (window->isWindow()) {
            // Message, input and file dialogs and the report preview are
            // dialogs opened from here: coming back from them keeps the choice.
            m_afterOtherWindow = !qobject_cast<QDialog*>(window);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmBoxList::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        ui::SetMousePointer(ui::PointerDefault);
        emit Closed();
    }
}

void frmBoxList::Form_Activate() {
    auto rs = std::make_unique<ado::Recordset>();
    rs->AppendField(QStringLiteral("BoxID"), ado::adVariant);
    rs->CursorLocation = ado::adUseClient;
    rs->LockType = ado::adLockOptimistic;
    rs->WillChangeRecord = [this](int reason, long, int& status, ado::Recordset& r) {
        adoPrimaryRS_WillChangeRecord(reason, status, r);
    };
    rs->Open();
    m_adoPrimaryRS = std::move(rs);
    NewSerNrList();
    m_boxesChanged = false;

    grdDataGrid->Bind(m_adoPrimaryRS.get());
    cmdAdd_Click();
}

void frmBoxList::EnableEntryButtons(bool enabled) {
    cmdAdd->setEnabled(enabled);
    cmdDelete->setEnabled(enabled);
}

QString frmBoxList::CurrentBoxNumberText() const {
    if (!HasCurrent(*m_adoPrimaryRS)) {
        return QString();
    }
    return m_adoPrimaryRS->Fields(QStringLiteral("BoxID")).Value().ToText();
}

bool frmBoxList::StartNewEntry() {
    ado::Recordset& rs = *m_adoPrimaryRS;
    if (rs.EditMode() == ado::adEditAdd && CurrentBoxNumberText().isEmpty()) {
        return true;  // an empty new entry waits already
    }
    // Each step runs even when the one before found no current entry.
    auto step = [](auto&& action) {
        try {
            action();
            return true;
        } catch (const ado::Error& e) {
            if (e.Number() == ado::kErrNoCurrentRecord) {
                return true;
            }
            ui::MsgBox(DbClass::ErrorText(e));
            return false;
        }
    };
    if (!step([&] {
            if (rs.RecordCount() > 0) {
                rs.MoveLast();
            }
        })) {
        return false;
    }
    return step([&] { rs.AddNew(); });
}

void frmBoxList::WaitForNextScan() {
    StartNewEntry();
    grdDataGrid->setFocus(Qt::OtherFocusReason);
}

void frmBoxList::cmdAdd_Click() {
    grdDataGrid->Bind(m_adoPrimaryRS.get());
    grdDataGrid->viewport()->update();
    if (StartNewEntry()) {
        EnableEntryButtons(false);
    }
    grdDataGrid->setFocus(Qt::OtherFocusReason);
}

void frmBoxList::DeleteCurrentEntry() {
    ado::Recordset& rs = *m_adoPrimaryRS;
    if (!HasCurrent(rs)) {
        return;
    }
    rs.Delete();
    // The entry after the deleted one is the one the grid marks.
    if (!rs.IsEOF()) {
        rs.MoveTo(rs.CurrentIndex());
    }
}

void frmBoxList::DropEntryLeftEmpty() {
    grdDataGrid->CommitEditor();
    if (!CurrentBoxNumberText().isEmpty()) {
        return;
    }
    try {
        DeleteCurrentEntry();
        // An entry whose box number was erased was a chosen box: its serial
        // numbers leave the list with it, as after "Eintrag löschen". The
        // entry after it stays the current one.
        if (m_boxesChanged) {
            const int current = m_adoPrimaryRS->CurrentIndex();
            RefreshSerNrList();
            if (current < m_adoPrimaryRS->RecordCount()) {
                m_adoPrimaryRS->MoveTo(current);
            }
        }
    } catch (const ado::Error& e) {
        ui::MsgBox(DbClass::ErrorText(e));
    }
}

void frmBoxList::cmdDelete_Click() {
    try {
        DeleteCurrentEntry();
        EnableEntryButtons(true);
        RefreshSerNrList();
    } catch (const ado::Error& e) {
        ui::MsgBox(DbClass::ErrorText(e));
    }
    WaitForNextScan();
}

bool frmBoxList::TakeEntries(bool always) {
    ado::Recordset& rs = *m_adoPrimaryRS;
    const bool typed = always || rs.EditMode() != ado::adEditNone;
    try {
        if (rs.EditMode() != ado::adEditNone && HasCurrent(rs)) {
            // A scanned label's number goes in as the typed one would.
            const ado::Field entry = rs.Fields(QStringLiteral("BoxID"));
            const QString text = entry.Value().ToText();
            const QString boxSNr = label::ScannedBoxSNr(text);
            if (boxSNr != text) {
                entry.SetValue(ado::Variant(boxSNr));
            }
        }
        rs.UpdateBatch();
        if (typed || m_boxesChanged) {
            RefreshSerNrList();
        }
        return true;
    } catch (const ado::Error& e) {
        ui::MsgBox(DbClass::ErrorText(e));
        if (e.Number() != kErrBoxUnknown) {
            return false;
        }
        if (typed) {
            // No chosen box is known: the entry just scanned goes again.
            try {
                rs.MoveLast();
                DeleteCurrentEntry();
            } catch (const ado::Error&) {
            }
        }
        // None of the boxes left yields a serial number either: the empty
        // list stands for them.
        m_boxesChanged = false;
        EnableEntryButtons(true);
        return false;
    }
}

void frmBoxList::grdDataGrid_KeyDown(int key) {
    if (!ui::RecordsetGrid::EndsEntry(key)) {
        return;
    }
    if (CurrentBoxNumberText().isEmpty()) {
        return;
    }
    TakeEntries(true);
    WaitForNextScan();
}

void frmBoxList::RunOutput(const std::function<void()>& command) {
    DropEntryLeftEmpty();
    if (TakeEntries(false)) {
        command();
    }
    WaitForNextScan();
}

void frmBoxList::grdDataGrid_Click() {
    EnableEntryButtons(true);
    grdDataGrid->setFocus(Qt::MouseFocusReason);
}

void frmBoxList::grdDataGrid_MouseDown() {
    // A click away from an entry left empty takes that entry out of the list.
    DropEntryLeftEmpty();
}

void frmBoxList::adoPrimaryRS_WillChangeRecord(int reason, int& status, ado::Recordset& rs) {
    if (reason == ado::adRsnDelete) {
        // A new entry given up was never part of the list.
        m_boxesChanged = m_boxesChanged || rs.EditMode() != ado::adEditAdd;
        return;
    }
    if (reason != ado::adRsnUpdate) {
        return;
    }
    // An entry without a box number is never stored.
    if (boxlist::IsEmptyBoxNumber(rs.Fields(QStringLiteral("BoxID")).Value())) {
        status = ado::adStatusCancel;
        return;
    }
    m_boxesChanged = true;
}

void frmBoxList::RefreshSerNrList() {
    m_boxesChanged = false;
    ado::Recordset& boxes = *m_adoPrimaryRS;
    auto showNothing = [this] {
        // No box chosen, so nothing for the files either.
        NewSerNrList();
        grdSerNrList->viewport()->update();
    };
    if (boxes.RecordCount() == 0) {
        showNothing();
        return;
    }
    // Unbound until the new list is there: a list that could not be read shows nothing.
    grdSerNrList->Bind(nullptr);
    try {
        m_adoSerNrRS->Close();
    } catch (const ado::Error&) {
    }
    ado::Params params;
    const QString query = boxlist::SerNrListQuery(boxlist::ChosenBoxNumbers(boxes), params);
    if (query.isEmpty()) {
        // Entries, but none with a box number: the same as no entries.
        showNothing();
        return;
    }
    const bool found = DbClass::Instance().GetDataWithQuery(query, *m_adoSerNrRS, params);
    grdSerNrList->Bind(m_adoSerNrRS.get());
    if (!found) {
        throw ado::Error(kErrBoxUnknown, QStringLiteral("Kistennummer unbekannt"),
                         QStringLiteral("frmBoxList"));
    }
    grdDataGrid->Bind(m_adoPrimaryRS.get());
}

void ShowBoxList(QWidget* owner) {
    static QPointer<frmBoxList> instance;
    if (instance && instance->parentWidget() != owner) {
        delete instance.data();  // made for an owner that is no longer the one asking
    }
    if (!instance) {
        instance = new frmBoxList(owner);  // owned by `owner`
        if (!owner) {
            instance->setAttribute(Qt::WA_DeleteOnClose);
        }
    }
    instance->setWindowModality(Qt::ApplicationModal);
    ui::PlaceOver(*instance, owner);
    QEventLoop loop;
    QObject::connect(instance, &frmBoxList::Closed, &loop, &QEventLoop::quit);
    QObject::connect(instance, &QObject::destroyed, &loop, &QEventLoop::quit);
    instance->show();
    instance->raise();
    instance->activateWindow();
    loop.exec();
}
