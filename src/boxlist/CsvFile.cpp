#include "boxlist/CsvFile.h"

#include "boxlist/OutputFile.h"
#include "platform/core/Error.h"
#include "platform/dialogs/DialogService.h"
#include "winhelpers/FileDialogClass.h"
#include "winhelpers/Misc.h"

namespace boxlist {

void MkCSVFile(ado::Recordset& serNrList) {
    if (RefuseUnreadList(serNrList)) {
        return;
    }
    if (!HasRows(serNrList)) {
        ui::MsgBox(QStringLiteral("Keine Daten vorhanden"));
        return;
    }
    QString computerName;
    try {
        computerName = Misc::GetLocalComputerName();
    } catch (const ado::Error& e) {
        ui::MsgBox(ComputerNameFailedText(e.Description()));
        return;
    }
    const ado::Variant chosen = FileDialogClass().OpenSaveFileDialog(
        computerName + QStringLiteral("_SNR"), QStringLiteral(".csv"));
    // The system's file buffer: the path, a NUL, then filler.
    const QString path = chosen.ToText().section(QChar(u'\0'), 0, 0);
    if (path.isEmpty()) {
        return;  // the dialog has told the worker already
    }

    QByteArray content = AnsiBytes(QStringLiteral("Box;SerNr.")) + kCrLf;
    serNrList.MoveFirst();
    while (!serNrList.IsEOF()) {
        content += AnsiBytes(serNrList.Fields(QStringLiteral("BoxSNr")).Value().ToText());
        content += ';';
        content += AnsiBytes(serNrList.Fields(QStringLiteral("SerialNumber")).Value().ToText());
        content += kCrLf;
        serNrList.MoveNext();
    }
    const std::optional<long> lines = WriteAndCountLines(path, content);
    if (!lines) {
        return;
    }
    // The header is not counted; the message names the proposed file, wherever it went.
    ui::MsgBox(QStringLiteral("Es wurden ") + QString::number(*lines - 1) +
               QStringLiteral(" Seriennummern in die Datei ") + computerName +
               QStringLiteral("_SNR.csv geschrieben"));
}

}  // namespace boxlist
