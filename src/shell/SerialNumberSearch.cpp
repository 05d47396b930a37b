/*
 * Runs one search from input to answer: the number is checked for its format, resolved to a device
 * id and then to a box. A result is shown inside the try block and returns; a bad format, an
 * unknown number or an exception fills `failure` and falls through to the error box at the end.
 */
#include "SerialNumberSearch.h"

#include "db/DbClass.h"
#include "formats/Misc.h"
#include "platform/core/Error.h"
#include "platform/dialogs/DialogService.h"

#include <exception>

void SearchSerialNumber() {
    // Every failure ends in one error box; its title differs from the input box's.
    QString failure;
    try {
        const QString s =
            ui::InputBox(QStringLiteral("Geben Sie bitte die zusuchende Seriennummer ein."),
                         QStringLiteral("Seriennummernsuche"), QString());
        if (!Misc::IsValidSerNr(ado::Variant(s))) {
            failure = QStringLiteral("Ungültiges Seriennummernformat");
        } else {
            DbClass& db = DbClass::Instance();
            const Long d = db.GetDevIdFromProdCodeOrSerNr(QString(), s).ToLong();
            // An id of 0 or less stands for no device found.
            if (d < 1) {
                failure = QStringLiteral("Unbekannte Seriennummer");
            } else {
                const QString b = db.GetBoxSNrWithDevID(d);
                if (!b.isEmpty()) {
                    ui::MsgBox(QStringLiteral("Seriennummer: ") + s +
                               QStringLiteral(" ist in der Kiste: ") + b +
                               QStringLiteral(" verbucht."));
                } else {
                    ui::MsgBox(QStringLiteral("Serinnummer ist in keiner Kiste verbucht"));
                }
                // A device without a box is an answer too, so it also skips the error box.
                return;
            }
        }
    } catch (const ado::Error& e) {
        failure = DbClass::ErrorText(e);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    ui::MsgBox(failure, ui::Buttons::Ok, ui::Icon::Critical, QStringLiteral("Serienummernsuche"));
}
