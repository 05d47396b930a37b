// Without a usable libcurl the update check ends as with an unreachable
// server: one message at connect, no further ones, no file changed.
#include "FtpServer.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "support/TestFiles.h"
#include "update/CurlLibrary.h"
#include "update/FTP_Class.h"
#include "update/SelfUpdate.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Makes the loader pick a file that cannot serve as libcurl, then runs first the FTP client alone
// and then the whole update check against a local FTP server that does offer a newer program. The
// library name is a setting of the whole process: a test sets it before it connects, and TearDown
// puts the real name back. Scripted dialogs record messages and mouse pointers, which is how the
// tests count what a user would see.
const QString kRemote = update::RemoteExecutablePath();

// The library the program loads, one that is missing and one that is no
// libcurl, by the names of each platform.
#ifdef _WIN32
const QString kRealCurl = QStringLiteral("libcurl.dll");
// Each pair is a label for the failure trace and the file to load. The second file does load, but
// has none of curl's functions, so the failure comes only when those are looked up.
const char* const kLibraries[][2] = {
    {"no such file", "libpellix-no-such-curl.dll"},
    {"not libcurl", "kernel32.dll"},
};
#else
const QString kRealCurl = QStringLiteral("libcurl.so.4");
// The same two failures as on Windows: a file that cannot be opened, and the maths library, which
// opens but lacks curl's functions.
const char* const kLibraries[][2] = {
    {"no such file", "libpellix-no-such-curl.so.4"},
    {"not libcurl", "libm.so.6"},
};
#endif

// Hidden files are included so that a leftover temporary file shows up too. Sorting by name lets
// two listings be compared directly; contents are not looked at.
QStringList Files(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class CurlMissing : public ::testing::Test {
  protected:
    void SetUp() override {
        // Checked first, as the paths below are built from these folders. kRemote is appended to
        // the root without a separator, so it must begin with a slash.
        ASSERT_TRUE(m_root.isValid() && m_program.isValid() && m_local.isValid());
        // The server holds a newer copy: only the missing library stops the offer.
        WriteFile(m_root.path() + kRemote, "new",
                  QDateTime(QDate(2024, 5, 3), QTime(12, 0), Qt::UTC));
        WriteFile(m_program.filePath(update::LocalExecutableName()), "old",
                  QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    }
    // Runs after a failed test as well, so the unusable library never reaches the next one.
    void TearDown() override { update::SetCurlLibraryFileForTest(kRealCurl); }

    QTemporaryDir m_root;
    QTemporaryDir m_program;
    QTemporaryDir m_local;
    // Takes the place of the real dialogs that main() installs; a real message box would wait for
    // a click.
    ui::ScopedScriptedDialogs m_dialogs;
};

TEST_F(CurlMissing, ConnectShowsOneMessageAndLeavesTheClientIdle) {
    FtpServer server(m_root.path());
    for (const auto& [what, file] : kLibraries) {
        SCOPED_TRACE(what);
        // Messages and pointers add up over the loop, so they are cleared for the counts to hold
        // per library.
        m_dialogs->Clear();
        update::SetCurlLibraryFileForTest(QString::fromLatin1(file));
        FTP_Class ftp;
        ftp.Connect(server.Address());
        ASSERT_EQ(m_dialogs->messages.size(), 1u);
        const auto& m = m_dialogs->messages.front();
        EXPECT_TRUE(m.text.startsWith(QStringLiteral("Die FTP-Bibliothek ") +
                                      QString::fromLatin1(file) +
                                      QStringLiteral(" konnte nicht geladen werden, die Prüfung "
                                                     "auf ein Update entfällt.\r\n")))
            << m.text.toStdString();
        EXPECT_EQ(m.title, QStringLiteral("Pellix"));
        EXPECT_EQ(m.buttons, ui::Buttons::Ok);
        EXPECT_EQ(m.icon, ui::Icon::None);
        // Connect alone sets the hourglass and leaves it on; the arrow is recorded only in the
        // test of the full check.
        EXPECT_EQ(m_dialogs->pointers, std::vector<int>{11});

        const QString copy = m_local.filePath(QStringLiteral("copy"));
        // Later calls on the same client must fail quietly, with a zero date and false, so the
        // message count below is still 1.
        EXPECT_TRUE(ftp.GetFileDate(kRemote).IsZero());
        EXPECT_FALSE(ftp.DownloadFile(kRemote, copy));
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_EQ(m_dialogs->messages.size(), 1u);
    }
    // The same server through the real library: the library was all that failed.
    m_dialogs->Clear();
    update::SetCurlLibraryFileForTest(kRealCurl);
    FTP_Class ftp;
    ftp.Connect(server.Address());
    EXPECT_FALSE(ftp.GetFileDate(kRemote).IsZero());
    EXPECT_TRUE(m_dialogs->messages.empty()) << m_dialogs->MessageTexts().join(u'|').toStdString();
}

TEST_F(CurlMissing, UpdateCheckGoesOnToTheMainWindow) {
    FtpServer server(m_root.path());
    update::SetCurlLibraryFileForTest(QString::fromLatin1(kLibraries[0][1]));
    // Listed before the check runs, so that any file it adds, renames or removes makes the two
    // lists differ.
    const QStringList before = Files(m_program.path());
    update::UpdateContext context;
    context.programDir = m_program.path();
    context.serverName = server.Address();
    context.publicKey = QByteArray(32, 'k');
    int started = 0;
    // Counts the call and then returns true through the comma operator, so a start would look
    // successful to the check and show up only in the counter.
    context.startProgram = [&](const QString&, const QString&) { return ++started, true; };

    EXPECT_EQ(update::RunUpdateCheck(context), update::Outcome::NoUpdate);
    ASSERT_EQ(m_dialogs->messages.size(), 1u);
    EXPECT_TRUE(m_dialogs->messages.front().text.startsWith(QStringLiteral("Die FTP-Bibliothek ")));
    EXPECT_EQ(m_dialogs->pointers, (std::vector<int>{11, 1}));  // hourglass, then the arrow
    EXPECT_EQ(Files(m_program.path()), before);
    EXPECT_EQ(started, 0);
}

}  // namespace
