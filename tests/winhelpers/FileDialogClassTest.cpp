/*
 * Checks which dialogs FileDialogClass requests and how it turns the answers into results, without
 * showing a window. Each test installs scripted dialogs, queues an answer or none, calls one
 * dialog method and then compares the recorded request, the result and the messages. With no
 * answer queued a dialog counts as cancelled: saving then reports a message, while opening a file
 * or choosing a folder quietly gives an empty text.
 */
#include "winhelpers/FileDialogClass.h"

#include "platform/dialogs/ScriptedDialogService.h"

#include <gtest/gtest.h>
#include <QDir>

namespace {

const QString kCancelled =
    QStringLiteral("Fehler beim Öffnen des Dialoges oder Klick auf 'Abbrechen'");

// Where the dialogs start: the drive C:'s root on Windows, as the program
// always asked; on Linux, which has no drives, the home folder.
QString StartFolder() {
#ifdef _WIN32
    // The trailing backslash matters: on Windows a bare "C:" means the current directory of that
    // drive, not its root.
    return QStringLiteral("C:\\");
#else
    return QDir::homePath();
#endif
}

TEST(FileDialogClass, SaveDialogProposesTheNameInTheInitialFolder) {
    ui::ScopedScriptedDialogs dialogs;
    const QString chosen = QDir::homePath() + QStringLiteral("/export/W_SNR.csv");
    // Queued before the call, which consumes it. The path lies in a subfolder the request never
    // mentions, so a result glued together from start folder and proposed name would not match.
    dialogs->fileNames.push_back(chosen);

    FileDialogClass dlg;
    const ado::Variant result =
        dlg.OpenSaveFileDialog(QStringLiteral("W_SNR"), QStringLiteral(".csv"));

    // ASSERT rather than EXPECT, because front() on an empty list would be undefined behaviour.
    ASSERT_EQ(dialogs->fileRequests.size(), 1u);
    const auto& request = dialogs->fileRequests.front();
    EXPECT_EQ(request.kind, QStringLiteral("save"));
    EXPECT_EQ(request.title, QStringLiteral("Datei Speichern"));
    EXPECT_EQ(request.folder, StartFolder());
    // Name and extension are simply joined: "W_SNR" and ".csv" give "W_SNR.csv". The extension
    // brings its own dot here, unlike in OpenFileDialog, which takes "csv".
    EXPECT_EQ(request.nameOrFilter, QStringLiteral("W_SNR.csv"));
    ASSERT_TRUE(result.IsText());
    EXPECT_EQ(result.ToText(), chosen);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST(FileDialogClass, CancelledSaveDialogIsReportedAndGivesTheEmptyValue) {
    ui::ScopedScriptedDialogs dialogs;  // no answer queued: the dialog is cancelled
    FileDialogClass dlg;
    const ado::Variant result =
        dlg.OpenSaveFileDialog(QStringLiteral("W_SNR"), QStringLiteral(".csv"));

    EXPECT_TRUE(result.IsEmpty());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const auto& m = dialogs->messages.front();
    EXPECT_EQ(m.text, kCancelled);
    EXPECT_EQ(m.title, QStringLiteral("Fehler"));
    EXPECT_EQ(m.icon, ui::Icon::Information);
    EXPECT_EQ(m.buttons, ui::Buttons::Ok);
}

TEST(FileDialogClass, OpenDialogStartsInTheGivenOrInitialFolder) {
    struct Case {
        QString initialPath;
        QString expectedFolder;
        QString answer;
    };
    // The answer serves twice, as the queued reply and as the expected result; an empty one queues
    // nothing. The second row also passes a null initial path, which must fall back to the start
    // folder.
    const Case cases[] = {
        {QStringLiteral("/srv/daten"), QStringLiteral("/srv/daten"),
         QStringLiteral("/srv/daten/a.csv")},
        {QString(), StartFolder(), QString()},  // cancelled: empty text, no message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initialPath.toStdString());
        // Created anew for each row, so that requests and messages of the previous row do not
        // count towards the sizes checked below.
        ui::ScopedScriptedDialogs dialogs;
        if (!c.answer.isEmpty()) {
            dialogs->fileNames.push_back(c.answer);
        }
        FileDialogClass dlg;
        const QString result =
            dlg.OpenFileDialog(QStringLiteral("CSV-Dateien"), QStringLiteral("csv"), c.initialPath);
        ASSERT_EQ(dialogs->fileRequests.size(), 1u);
        const auto& request = dialogs->fileRequests.front();
        EXPECT_EQ(request.kind, QStringLiteral("open"));
        EXPECT_EQ(request.title, QStringLiteral("Datei Öffnen"));
        EXPECT_EQ(request.folder, c.expectedFolder);
        // The filter is put together from description and bare extension: "CSV-Dateien" and "csv"
        // become "CSV-Dateien (*.csv)".
        EXPECT_EQ(request.nameOrFilter, QStringLiteral("CSV-Dateien (*.csv)"));
        EXPECT_EQ(result, c.answer);
        EXPECT_TRUE(dialogs->messages.empty());
    }
}

TEST(FileDialogClass, FolderDialogInstruction) {
    struct Case {
        ado::Variant msg;
        QString instruction;
        QString answer;
    };
    // An empty variant selects the default instruction, while a given text is used unchanged as
    // the title. The second row is also the cancelled case.
    const Case cases[] = {
        {ado::Variant(), QStringLiteral("Wählen Sie bitte einen Ordner aus."),
         QStringLiteral("/srv/daten")},
        {ado::Variant(QStringLiteral("Zielordner?")), QStringLiteral("Zielordner?"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instruction.toStdString());
        ui::ScopedScriptedDialogs dialogs;
        if (!c.answer.isEmpty()) {
            // As a system buffer would leave it: the path, then NULs.
            dialogs->fileNames.push_back(c.answer + QString(3, QChar(u'\0')));
        }
        FileDialogClass dlg;
        EXPECT_EQ(dlg.OpenFolderDialog(c.msg), c.answer);
        ASSERT_EQ(dialogs->fileRequests.size(), 1u);
        EXPECT_EQ(dialogs->fileRequests.front().kind, QStringLiteral("folder"));
        EXPECT_EQ(dialogs->fileRequests.front().title, c.instruction);
        EXPECT_TRUE(dialogs->messages.empty());
    }
}

}  // namespace
