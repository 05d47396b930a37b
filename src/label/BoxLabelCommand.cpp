/*
 * Gathers a box's serial number, its device count and the configured company line and size, and
 * builds the label document from them. All of this runs inside one try block, so a failure there
 * ends in a message and false before a preview exists. The preview then runs modally, starting
 * with the remembered printer and storing the one it reports as printed on.
 */
#include "label/BoxLabelCommand.h"

#include "db/DbClass.h"
#include "label/BoxLabel.h"
#include "label/Code128.h"
#include "platform/core/Error.h"
#include "platform/dialogs/DialogService.h"
#include "platform/report/ReportPreview.h"
#include "platform/settings/Settings.h"

#include <exception>

namespace label {

bool ShowBoxLabel(Long boxID, QWidget* owner, EmptyBox emptyBox) {
    // Declared outside the try block because the preview takes it over after the handlers.
    report::Document document;
    try {
        DbClass& db = DbClass::Instance();
        BoxLabelData data;
        data.boxSNr = db.GetBoxSNrWithBoxID(boxID);
        if (data.boxSNr.isEmpty()) {
            ui::MsgBox(QStringLiteral("Kistennummer unbekannt"));
            return false;
        }
        data.count = db.GetNumberOfDevIDswithBoxID(boxID);
        // With EmptyBox::Allow a count of 0 passes and goes into the label data as it is.
        if (data.count <= 0 && emptyBox == EmptyBox::Refuse) {
            ui::MsgBox(QStringLiteral("Die Kiste %1 enthält noch keine Geräte; für sie wird kein "
                                      "Etikett gedruckt. Bitte zuerst die Geräte einscannen.")
                           .arg(data.boxSNr));
            return false;
        }
        data.companyLine = ConfiguredCompanyLine();
        document = BoxLabelDocument(data, ConfiguredSize());
    } catch (const ado::Error& e) {
        ui::MsgBox(DbClass::ErrorText(e));
        return false;
    } catch (const BarcodeError& e) {
        // This handler must stay ahead of the std::exception one, which would also match
        // BarcodeError and drop the prefix.
        ui::MsgBox(QStringLiteral("Der Strichcode kann nicht erzeugt werden: ") +
                   QString::fromUtf8(e.what()));
        return false;
    } catch (const std::exception& e) {
        // LabelError and SettingsError carry the German text.
        ui::MsgBox(QString::fromUtf8(e.what()));
        return false;
    }

    report::ReportPreview preview(std::move(document), owner);
    preview.setObjectName(QStringLiteral("LabelPreview"));
    preview.SetPrinterName(settings::Remembered(settings::kLabelPrinter));
    QObject::connect(&preview, &report::ReportPreview::Printed, &preview,
                     [](const QString& printer) {
                         // Not remembered is no reason to bother the worker.
                         settings::Remember(settings::kLabelPrinter, printer);
                     });
    preview.exec();
    // True means the preview was shown, even if the worker closed it without printing.
    return true;
}

}  // namespace label
