/*
 * Writes the serial-number list to a fixed place on the ERP share, without asking for a target.
 * MkKHKFile() checks the list, then the folder, then the computer name, and a failure at any of
 * these ends with a message and nothing written. The lines are then collected in memory and go to
 * WriteAndCountLines() in one piece.
 */
#include "boxlist/KhkFile.h"

#include "boxlist/OutputFile.h"
#include "platform/core/Error.h"
#include "platform/dialogs/DialogService.h"
#include "platform/settings/Settings.h"
#include "winhelpers/Misc.h"

#include <QDir>
#include <stdexcept>

namespace boxlist {

namespace {

QString SettingMissingText(const char* key, const QString& what) {
    return QStringLiteral(
               "%1 ist nicht eingerichtet (Einstellung %2). Es wurde keine Datei "
               "geschrieben.")
        .arg(what, QLatin1String(key));
}

}  // namespace

// Both settings are read on every platform, but Windows requires only the server and other systems
// only the mount point. There the server just completes the message: server "srv" without a mount
// point is reported as \\srv\Sage, and with neither set as Sage.
QString KhkDirectory() {
    QString server;
    QString mount;
    try {
        server = settings::Text(settings::kErpFileServer).trimmed();
        mount = settings::Text(settings::kErpShareMount).trimmed();
    } catch (const settings::SettingsError& e) {
        // Leaves callers with one exception type for bad settings files and missing settings.
        throw std::runtime_error(e.what());
    }
#ifdef Q_OS_WIN
    (void)mount;
    if (server.isEmpty()) {
        throw std::runtime_error(
            SettingMissingText(settings::kErpFileServer, QStringLiteral("Der ERP Dateiserver"))
                .toStdString());
    }
    return QStringLiteral("\\\\") + server + QStringLiteral("\\Sage\\SNC\\DAT\\");
#else
    if (mount.isEmpty()) {
        const QString share =
            server.isEmpty() ? QStringLiteral("Sage") : QStringLiteral("\\\\%1\\Sage").arg(server);
        throw std::runtime_error(
            SettingMissingText(settings::kErpShareMount,
                               QStringLiteral("Der Einhängepunkt der Freigabe %1").arg(share))
                .toStdString());
    }
    return QDir(mount).filePath(QStringLiteral("SNC/DAT")) + QLatin1Char('/');
#endif
}

QString KhkFileName(const QString& computerName) {
    return QStringLiteral("0") + computerName + QStringLiteral("_SNR.txt");
}

void MkKHKFile(ado::Recordset& serNrList) {
    // The file on the share may not be picked up yet: it is never replaced
    // by a list that could not be read.
    if (RefuseUnreadList(serNrList)) {
        return;
    }
    QString directory;
    try {
        directory = KhkDirectory();
    } catch (const std::runtime_error& e) {
        ui::MsgBox(QString::fromStdString(e.what()));
        return;
    }
    QString computerName;
    try {
        computerName = Misc::GetLocalComputerName();
    } catch (const ado::Error& e) {
        ui::MsgBox(ComputerNameFailedText(e.Description(), directory));
        return;
    }
    const QString path = directory + KhkFileName(computerName);

    QByteArray content;
    // HasRows() has already moved to the first row, so the loop starts without MoveFirst(). An
    // empty list leaves `content` empty; the file is then written empty and WriteAndCountLines()
    // reports that no serial numbers were written.
    if (HasRows(serNrList)) {
        while (!serNrList.IsEOF()) {
            content += AnsiBytes(serNrList.Fields(QStringLiteral("SerialNumber")).Value().ToText());
            content += kCrLf;
            serNrList.MoveNext();
        }
    }
    const std::optional<long> lines = WriteAndCountLines(path, content);
    if (!lines) {
        return;
    }
    ui::MsgBox(QStringLiteral("Es wurden ") + QString::number(*lines) +
               QStringLiteral(" Seriennummern in die Datei ") + computerName +
               QStringLiteral("_SNR.txt geschrieben"));
}

}  // namespace boxlist
