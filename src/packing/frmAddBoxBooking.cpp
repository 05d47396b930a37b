// Booking a scanned serial number: runs when the editor's list is asked to
// save its pending row. The row itself is never stored by the list; the device
// is linked to the box through DbClass.

#include "StationNote.h"
#include "frmAddBox.h"

#include "formats/Misc.h"
#include "platform/core/Error.h"
#include "platform/dialogs/DialogService.h"

#include <QPushButton>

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
    bool writing = false;  // the box entry is on its way: a lost answer leaves it unknown

    // Runs one step against the list or the database. A cancelled operation
    // counts as done and the booking goes on; any other error is told (after
    // the two tones where the step is a refusal of the scan) and ends the
    // booking (false).
    const auto run = [&](auto&& step, bool tones = false) {
        try {
            step();
            return true;
        } catch (const ado::Error& e) {
            if (e.Number() == ado::kErrCancelled) {
                return true;
            }
            if (e.Number() == ado::kErrRejected) {
                FallingTones();
                ui::MsgBox(
                    QStringLiteral("Seriennummer wurde bereits bei einer anderen Kiste verwendet"));
            } else {
                if (tones) {
                    TwoTones();
                }
                ui::MsgBox(DbClass::ErrorText(e, writing));
            }
        } catch (const std::exception& e) {
            ui::MsgBox(QString::fromUtf8(e.what()));
        }
        return false;
    };
    const auto refuse = [](const QString& text) {
        TwoTones();
        ui::MsgBox(text);
    };

    ado::Variant value;
    if (!run([&] { value = adoPrimaryRS->Fields(QStringLiteral("SerialNumber")).Value(); })) {
        return;
    }
    if (Misc::IsEmptyValue(value)) {
        run([&] { adoPrimaryRS->CancelUpdate(); });  // the empty row goes, silently
        return;
    }
    if (!Misc::IsValidSerNr(value)) {
        ui::MsgBox(QStringLiteral("Ungültiges Seriennummernformat"));
        return;
    }

    // As scanned: not trimmed, case kept. The device, its box and its test
    // come in one statement; they are looked at in the same order as ever.
    DbClass::BookingChecks checks;
    if (!run([&] { checks = db.GetBookingChecksWithSerNr(value.ToText(), m_requireTestPass); })) {
        return;
    }
    Long devID = checks.DevID;
    DbClass::Way way = DbClass::Way::Scan;
    // Devices of this form are registered on their first scan, as one unit: a
    // failure keeps nothing and books nothing. The device found then may be
    // one another station registered a moment before: it is checked as any.
    if (devID == 0 && Misc::Is75878SerNr(value)) {
        if (!run([&] { devID = db.RegisterDevice(value.ToText()); }, true)) {
            return;
        }
        way = DbClass::Way::Registration;  // the booking that goes with it
        if (devID != 0 && !run([&] {
                checks.BoxID = db.GetBoxIdWithDevID(devID);
                if (m_requireTestPass && checks.BoxID <= 0) {
                    checks.Tested = db.IsDeviceTested(devID);
                }
            })) {
            return;
        }
    }
    if (devID == 0) {
        refuse(QStringLiteral(
            "Zu dieser Seriennummer wurde kein Eintrag in der Norda Datenbank gefunden."));
        return;
    }
    if (checks.BoxID > 0) {
        refuse(QStringLiteral("Diese Seriennummer wurde bereits einer Kiste zugewiesen."));
        return;
    }
    if (m_requireTestPass && !checks.Tested) {
        refuse(QStringLiteral(
            "Es konnte kein gültiges Testergebniss für dieses Produkt ermittelt werden"));
        return;
    }

    // The device's box entries are counted again within the insert itself.
    writing = true;
    if (run([&] {
            db.InsertBoxIDWithFreeDevID(devID, m_boxID, packing::StationNote(way), value.ToText());
        })) {
        m_bookedDev = devID;
        m_follower.NoteOwnChange(devID, 1);
    }
}
