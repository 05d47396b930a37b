// Booking a scanned serial number: runs when the editor's list is asked to
// save its pending row. The row itself is never stored by the list; the device
// is linked to the box through DbClass.

#include "frmAddBox.h"

#include "packing/Misc.h"
#include "platform/ado/Error.h"
#include "platform/ui/DialogService.h"

#include <QPushButton>
#include <functional>
#include <vector>

namespace {

void TwoTones() {
    ui::Beep(800, 500);
    ui::Beep(1200, 500);
}

void FallingTones() {
    ui::Beep(1200, 500);
    ui::Beep(800, 500);
}

}  // namespace

void frmAddBox::adoPrimaryRS_WillChangeRecord(int adReason, long /*cRecords*/, int& adStatus,
                                              ado::Recordset& /*pRecordset*/) {
    switch (adReason) {
        case ado::adRsnUndoAddNew:
            SetEntryButtons(true);
            break;
        case ado::adRsnUpdate:
            // The list never stores the row itself, whatever the outcome.
            adStatus = ado::adStatusCancel;
            Book();
            break;
        default:
            break;
    }
}

void frmAddBox::Book() {
    DbClass& db = DbClass::Instance();
    ado::Variant value;
    Long devID = 0;
    bool writing = false;  // the box entry is on its way: a lost answer leaves it unknown

    enum class Next { Go, Stop };
    const std::vector<std::function<Next()>> steps = {
        [&] {
            value = adoPrimaryRS->Fields(QStringLiteral("SerialNumber")).Value();
            if (Misc::IsEmptyValue(value)) {
                adoPrimaryRS->CancelUpdate();  // the empty row goes, silently
                return Next::Stop;
            }
            return Next::Go;
        },
        [&] {
            if (!Misc::IsValidSerNr(value)) {
                ui::MsgBox(QStringLiteral("Ungültiges Seriennummernformat"));
                return Next::Stop;
            }
            return Next::Go;
        },
        [&] {
            // As scanned: not trimmed, case kept.
            devID = db.GetDevIdFromProdCodeOrSerNr(QString(), value.ToText()).ToLong();
            return Next::Go;
        },
        [&] {
            if (devID == 0 && Misc::Is75878SerNr(value)) {
                // Devices of this form are registered on their first scan, as
                // one unit: a failure keeps nothing and books nothing.
                try {
                    devID = db.RegisterDevice(value.ToText());
                } catch (const ado::Error&) {
                    TwoTones();
                    throw;
                }
            }
            return Next::Go;
        },
        [&] {
            if (devID == 0) {
                TwoTones();
                ui::MsgBox(QStringLiteral(
                    "Zu dieser Seriennummer wurde kein Eintrag in der Norda Datenbank gefunden."));
                return Next::Stop;
            }
            return Next::Go;
        },
        [&] {
            if (db.GetBoxIdWithDevID(devID) > 0) {
                TwoTones();
                ui::MsgBox(
                    QStringLiteral("Diese Seriennummer wurde bereits einer Kiste zugewiesen."));
                return Next::Stop;
            }
            return Next::Go;
        },
        [&] {
            if (m_requireTestPass && !db.IsDeviceTested(devID)) {
                TwoTones();
                ui::MsgBox(QStringLiteral(
                    "Es konnte kein gültiges Testergebniss für dieses Produkt ermittelt werden"));
                return Next::Stop;
            }
            return Next::Go;
        },
        [&] {
            writing = true;
            db.InsertBoxIDWithDevID(devID, m_boxID);
            return Next::Go;
        },
    };

    for (const auto& step : steps) {
        try {
            if (step() == Next::Stop) {
                return;
            }
        } catch (const ado::Error& e) {
            if (e.Number() == ado::kErrCancelled) {
                continue;  // a cancelled operation: on with the next step
            }
            if (e.Number() == ado::kErrRejected) {
                FallingTones();
                ui::MsgBox(
                    QStringLiteral("Seriennummer wurde bereits bei einer anderen Kiste verwendet"));
            } else {
                ui::MsgBox(DbClass::ErrorText(e, writing));
            }
            return;
        } catch (const std::exception& e) {
            ui::MsgBox(QString::fromUtf8(e.what()));
            return;
        }
    }
}
