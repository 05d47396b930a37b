// Range entry ("Von - Bis Eingabe"): asks for the first and the last serial
// number and books every number in between into the open box (RangeBooking);
// the window keeps the prompts, the message and the list.

#include "frmAddBox.h"

#include "packing/RangeBooking.h"
#include "platform/core/Error.h"
#include "platform/dialogs/DialogService.h"
#include "platform/ui/RecordsetGrid.h"

#include <QPushButton>

void frmAddBox::cbtAddSequenz_Click() {
    SetEntryButtons(false);

    // Both answers are asked for before either is looked at.
    const QString startText =
        ui::InputBox(QStringLiteral("Bitte Anfangswert eingeben:"), QStringLiteral("Anfangswert"));
    const QString endText =
        ui::InputBox(QStringLiteral("Bitte Endwert eingeben:"), QStringLiteral("Endwert"));

    const packing::ParsedRange parsed = packing::ParseRange(startText, endText);
    const QString message =
        parsed.range ? packing::BookRange(DbClass::Instance(), m_boxID, *parsed.range).message
                     : parsed.refusal;
    if (!message.isEmpty()) {
        ui::MsgBox(message);
    }
    // Whole or stopped (and after a lost answer perhaps more than told): the
    // list and the count show what the database holds, the last row current.
    // No new empty row; a scan typed now opens one.
    try {
        const ui::RecordsetGrid::FollowOnce follow(*grdDataGrid);
        RefreshBoxRecordset();
        if (adoPrimaryRS->RecordCount() > 0) {
            adoPrimaryRS->MoveLast();
        }
    } catch (const ado::Error& e) {
        // After a message about the entry, the next scan reloads the list.
        if (message.isEmpty() && e.Number() != ado::kErrCancelled) {
            ui::MsgBox(DbClass::ErrorText(e));
        }
    }
    SetEntryButtons(true);
    cbtAddSequenz->setEnabled(true);
    ReturnToScanRow();
}
