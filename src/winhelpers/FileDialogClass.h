#pragma once
// The three standard file dialogs the program offers: a folder, a file name
// to save to, a file to open. Each call sets up its dialog completely; nothing
// carries over between calls.

#include "platform/core/Variant.h"

#include <QString>

class FileDialogClass {
  public:
    // The chosen folder, or the empty text. Without `msg` (the empty value)
    // the dialog asks "Wählen Sie bitte einen Ordner aus.".
    QString OpenFolderDialog(const ado::Variant& msg = ado::Variant());

    // Proposes FileName + FileType (FileType carries its dot, ".csv") in the
    // initial folder. Gives the chosen full path as text, or, when the user
    // cancels or the dialog cannot be shown, reports that and gives the empty
    // value.
    ado::Variant OpenSaveFileDialog(const QString& FileName, const QString& FileType);

    // Offers files "*." + FileType under the description FileName, starting in
    // InitialPath (the initial folder when it is empty). The chosen path, or
    // the empty text; nothing is reported.
    QString OpenFileDialog(const QString& FileName, const QString& FileType,
                           const QString& InitialPath);

    // Where the dialogs start: the drive root "C:\" on Windows, the user's
    // home folder elsewhere.
    static QString InitialFolder();
};
