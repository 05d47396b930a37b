/*
 * Each dialog call hands its caption, start folder and filter or proposed name to the shared
 * dialog service and cuts the answer at the first NUL. An empty answer means that nothing was
 * chosen: OpenSaveFileDialog reports it in a message box and gives an empty Variant, while the
 * other two pass the empty text on silently.
 */
#include "winhelpers/FileDialogClass.h"

#include "platform/dialogs/DialogService.h"

#include <QDir>

namespace {

// Dialog answers are cut at a NUL as the system dialogs' buffers were.
QString CutAtNul(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

}  // namespace

QString FileDialogClass::InitialFolder() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\");
#else
    return QDir::homePath();
#endif
}

QString FileDialogClass::OpenFolderDialog(const ado::Variant& msg) {
    const QString instruction =
        msg.IsEmpty() ? QStringLiteral("Wählen Sie bitte einen Ordner aus.") : msg.ToText();
    return CutAtNul(ui::Service().FolderName(instruction));
}

ado::Variant FileDialogClass::OpenSaveFileDialog(const QString& FileName, const QString& FileType) {
    const QString path = CutAtNul(ui::Service().SaveFileName(QStringLiteral("Datei Speichern"),
                                                             InitialFolder(), FileName + FileType));
    if (path.isEmpty()) {
        ui::MsgBox(QStringLiteral("Fehler beim Öffnen des Dialoges oder Klick auf 'Abbrechen'"),
                   ui::Buttons::Ok, ui::Icon::Information, QStringLiteral("Fehler"));
        return ado::Variant();
    }
    return ado::Variant(path);
}

QString FileDialogClass::OpenFileDialog(const QString& FileName, const QString& FileType,
                                        const QString& InitialPath) {
    const QString folder = InitialPath.isEmpty() ? InitialFolder() : InitialPath;
    // FileName "Tabellen" with FileType "csv" gives the filter "Tabellen (*.csv)". The dot is
    // added here, so FileType must come without one, unlike in OpenSaveFileDialog.
    const QString filter = FileName + QStringLiteral(" (*.") + FileType + u')';
    const QString path =
        CutAtNul(ui::Service().OpenFileName(QStringLiteral("Datei Öffnen"), folder, filter));
    // The chosen path, without the blanks the system buffer was padded with.
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == u' ') {
        ++start;
    }
    return path.mid(start);
}
