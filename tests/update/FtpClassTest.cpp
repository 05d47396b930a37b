/*
 * Drives the FTP client against a loopback server in a separate process and checks the dates,
 * files, messages and pointer changes that come out. A fixture test writes files below m_root,
 * which the server serves, then connects a fresh client and asks it for a date or for a copy into
 * m_local. What the client tells the user lands in m_dialogs, which a looping test clears whenever
 * its cases count messages. The two parsers, for a directory listing and for error texts, are
 * static and are tested without a server.
 */
#include "update/FTP_Class.h"

#include "FtpServer.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "support/TestFiles.h"
#include "winhelpers/ScopedTimeZone.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using winhelpers::AutomationDate;

namespace {

// Absolute on the server, with a leading slash, so that RootPath can append it to the served
// directory as it is.
const QString kRemote = QStringLiteral("/pub/TOOLS/Pellix/Pellix");

// Every byte value, and line breaks of all kinds, so a text-mode transfer shows.
QByteArray BinaryContent(int size) {
    // The counter starts at 0, and 0 is a multiple of 97, so the data begins 00 0D 0A 0A 0D 01.
    // Further breaks follow the values at 97, 194 and so on.
    QByteArray data;
    for (int i = 0; data.size() < size; ++i) {
        data += static_cast<char>(i % 256);
        if (i % 97 == 0) {
            data += "\r\n\n\r";
        }
    }
    // A round adds one byte, or five with a break, so the last one can overshoot by up to four
    // bytes. The cut makes the length exact, which the size-limit and byte-for-byte checks count
    // on.
    return data.left(size);
}

class FtpClassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps googletest from running the test body, so no test works
        // on a directory that could not be created.
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(m_local.isValid());
    }
    // Maps a path as the client names it to the file on disk the server reads. The parameter has
    // to start with a slash, since none is inserted.
    QString RootPath(const QString& remote) const { return m_root.path() + remote; }

    QTemporaryDir m_root;
    QTemporaryDir m_local;
    // Records messages and pointer shapes in the order they were asked for. It lasts for the whole
    // test, so counts add up over loop rounds unless Clear is called.
    ui::ScopedScriptedDialogs m_dialogs;
};

TEST_F(FtpClassTest, FileDateIsTheServerTimeInLocalTime) {
    // Half an hour before midnight UTC, so that a shift of one hour already changes the day and a
    // wrong conversion shows in the date as well as in the time.
    WriteFile(RootPath(kRemote), "x", QDateTime(QDate(2024, 3, 1), QTime(23, 30, 15), Qt::UTC));
    FtpServer server(m_root.path());
    struct Case {
        const char* tz;
        QDate date;
        QTime time;
    };
    // The zone strings follow the POSIX sign rule, hours to add to local time to get UTC. CET-1 is
    // therefore one hour ahead, 23:30:15 becoming 00:30:15 the next day, and EST5 five hours
    // behind, giving 18:30:15.
    const Case cases[] = {
        {"UTC0", QDate(2024, 3, 1), QTime(23, 30, 15)},
        {"CET-1", QDate(2024, 3, 2), QTime(0, 30, 15)},  // one hour east: the next day
        {"EST5", QDate(2024, 3, 1), QTime(18, 30, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        // Has to be in place before GetFileDate, which converts the server's UTC time to the zone
        // in force at that moment.
        ScopedTimeZone zone(c.tz);
        FTP_Class ftp;
        ftp.Connect(server.Address());
        EXPECT_EQ(ftp.GetFileDate(kRemote), AutomationDate::FromDateTime(c.date, c.time));
    }
    EXPECT_TRUE(m_dialogs->messages.empty()) << m_dialogs->MessageTexts().join(u'|').toStdString();
}

TEST_F(FtpClassTest, MissingRemoteFile) {
    FtpServer server(m_root.path());
    FTP_Class ftp;
    ftp.Connect(server.Address());
    const QString missing = QStringLiteral("/pub/TOOLS/Pellix/Fehlt");

    // A date that cannot be had is the zero date, not an error code. Callers tell it apart with
    // IsZero, and the user gets the reason as a message.
    EXPECT_TRUE(ftp.GetFileDate(missing).IsZero());
    // Fatal, because front() on an empty list would be undefined.
    ASSERT_EQ(m_dialogs->messages.size(), 1u);
    const auto& m = m_dialogs->messages.front();
    EXPECT_EQ(m.text, QStringLiteral("FTP: /pub/TOOLS/Pellix/Fehlt\r\nFile not found."));
    EXPECT_EQ(m.title, QStringLiteral("Pellix"));
    EXPECT_EQ(m.buttons, ui::Buttons::Ok);
    EXPECT_EQ(m.icon, ui::Icon::None);

    const QString local = m_local.filePath(QStringLiteral("copy"));
    EXPECT_FALSE(ftp.DownloadFile(missing, local));
    // A failed download must not leave an empty or partial file, which a caller could take for a
    // copy.
    EXPECT_FALSE(QFile::exists(local));
    EXPECT_EQ(m_dialogs->messages.size(), 1u);  // the download says nothing
}

TEST_F(FtpClassTest, DownloadReplacesAnExistingLocalFile) {
    const QByteArray content = BinaryContent(300'000);
    WriteFile(RootPath(kRemote), content);
    const QString local = m_local.filePath(QStringLiteral("Pellix.upd"));
    // If the old file were overwritten without being truncated, 100,000 bytes of 'o' would remain
    // behind the 300,000 new ones and the comparison below would fail.
    WriteFile(local, QByteArray(400'000, 'o'));  // longer than the new content
    FtpServer server(m_root.path());

    FTP_Class ftp;
    ftp.Connect(server.Address());
    ASSERT_TRUE(ftp.DownloadFile(kRemote, local));
    EXPECT_EQ(ReadFile(local), content);
    // The state is back at 0 when DownloadFile returns. The tests of cut-off and limited downloads
    // expect the same after a failure, so a caller need not reset anything.
    EXPECT_EQ(ftp.CurrentState, 0);
    // Hourglass at connect and transfer, arrow when the transfer is over.
    EXPECT_EQ(m_dialogs->pointers, (std::vector<int>{11, 11, 1}));
    EXPECT_TRUE(m_dialogs->messages.empty());
}

TEST_F(FtpClassTest, DownloadCutOffMidTransferFails) {
    WriteFile(RootPath(kRemote), BinaryContent(200'000));
    // In this mode the transfer starts and then breaks, so the failure comes after data has
    // already arrived, unlike that of a missing file.
    FtpServer server(m_root.path(), QStringLiteral("cut"));
    FTP_Class ftp;
    ftp.Connect(server.Address());
    EXPECT_FALSE(ftp.DownloadFile(kRemote, m_local.filePath(QStringLiteral("copy"))));
    EXPECT_EQ(ftp.CurrentState, 0);
    EXPECT_TRUE(m_dialogs->messages.empty());
}

// A server that refuses MDTM still tells the date, in its directory listing.
TEST_F(FtpClassTest, FileDateFromTheListingWhenMdtmIsRefused) {
    const QDateTime old(QDate(2024, 3, 1), QTime(23, 30, 15), Qt::UTC);
    // Within the last half year a Unix listing gives the time instead of the year.
    QDateTime recent = QDateTime::currentDateTimeUtc().addDays(-10);
    // A LIST line carries hours and minutes only. A file time of 14:37:52 would be listed as
    // 14:37, so the seconds are dropped here to make the expected date match exactly.
    recent.setTime(QTime(recent.time().hour(), recent.time().minute()));
    struct Case {
        const char* what;
        QString mode;
        QDateTime modified;
        AutomationDate expected;  // zero: no date, and a message
    };
    // Set before the table is built, because its expected values are converted to local time while
    // it is initialised.
    ScopedTimeZone zone("CET-1");
    // Time and date-only answers differ on purpose. 23:30:15 UTC on 1 March is 00:30:15 on 2 March
    // in this zone, which MLSD yields. A LIST line with the year has no time to shift, so its 1
    // March stays 1 March.
    const Case cases[] = {
        {"MLSD", QStringLiteral("nomdtm"), old,
         FTP_Class::RemoteFileTimeToDate(old.toSecsSinceEpoch())},
        {"LIST with the year", QStringLiteral("nomdtmmlsd"), old,
         AutomationDate::FromDateTime(QDate(2024, 3, 1))},
        {"LIST with the time", QStringLiteral("nomdtmmlsd"), recent,
         FTP_Class::RemoteFileTimeToDate(recent.toSecsSinceEpoch())},
        {"no listing either", QStringLiteral("nodate"), old, AutomationDate::Zero()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs->Clear();
        WriteFile(RootPath(kRemote), "x", c.modified);
        // A second file whose name begins with the wanted one. A listing lookup that matched by
        // prefix would take its date.
        WriteFile(RootPath(QStringLiteral("/pub/TOOLS/Pellix/Pellix.sig")), "y");
        FtpServer server(m_root.path(), c.mode);
        FTP_Class ftp;
        ftp.Connect(server.Address());
        EXPECT_EQ(ftp.GetFileDate(kRemote), c.expected);
        if (c.expected.IsZero()) {
            EXPECT_EQ(m_dialogs->MessageTexts(),
                      QStringList({QStringLiteral("FTP: ") + kRemote +
                                   QStringLiteral("\r\nDer Update-Server nennt das Datum der "
                                                  "Datei nicht (weder MDTM noch "
                                                  "Verzeichnisliste), die Prüfung auf ein "
                                                  "Update entfällt. Bitte die IT "
                                                  "verständigen.")}));
        } else {
            EXPECT_TRUE(m_dialogs->messages.empty());
        }
        // A missing file is still missing, not dated by its neighbour.
        m_dialogs->Clear();
        // The directory can be listed here in three of the modes, yet the name is not in it. The
        // message must then be the one for a missing file, not the one about a server that gives
        // no dates.
        EXPECT_TRUE(ftp.GetFileDate(QStringLiteral("/pub/TOOLS/Pellix/Fehlt")).IsZero());
        EXPECT_EQ(m_dialogs->MessageTexts(),
                  QStringList({QStringLiteral("FTP: /pub/TOOLS/Pellix/Fehlt\r\nFile not found.")}));
        // The listing leaves the session fit for a download.
        EXPECT_TRUE(ftp.DownloadFile(kRemote, m_local.filePath(QStringLiteral("copy"))));
        // The file is one byte long, so leftover listing data in the download would show at once.
        EXPECT_EQ(ReadFile(m_local.filePath(QStringLiteral("copy"))), "x");
    }
}

TEST(ListedFileDate, LinesOfMlsdAndList) {
    ScopedTimeZone zone("CET-1");
    // Stands in for the current time, because a LIST line with a time has no year. Seen from 10
    // January 2025, 9 January belongs to 2025, while 30 December would lie ahead and so belongs to
    // 2024.
    const QDateTime now(QDate(2025, 1, 10), QTime(12, 0), Qt::UTC);
    // Takes the parts in UTC and returns the local date as GetFileDate would. 10:11:12 UTC comes
    // out as 11:11:12 in this zone. The entry with a year only bypasses it, having no time to
    // convert.
    auto at = [](int y, int mo, int d, int h, int mi, int s = 0) {
        return FTP_Class::RemoteFileTimeToDate(
            QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch());
    };
    struct Case {
        const char* what;
        QByteArray listing;
        AutomationDate expected;
    };
    const Case cases[] = {
        {"MLSD",
         "type=dir;modify=20240101000000; .\r\nmodify=20241230101112;size=6;type=file; Pellix\r\n",
         at(2024, 12, 30, 10, 11, 12)},
        {"LIST this year", "-rw-r--r--   1 ftp ftp  6 Jan 09 08:15 Pellix\r\n",
         at(2025, 1, 9, 8, 15)},
        // December seen in January is last year's.
        {"LIST last year", "-rw-r--r--   1 ftp ftp  6 Dec 30 23:05 Pellix\r\n",
         at(2024, 12, 30, 23, 5)},
        {"LIST with a year", "-rwxr-xr-x 1 0 0 6 Mar  1  2023 Pellix\n",
         AutomationDate::FromDateTime(QDate(2023, 3, 1))},
        {"another file only",
         "-rw-r--r-- 1 ftp ftp 6 Jan 09 08:15 Pellix.sig\r\n"
         "modify=20241230101112;type=file; Pellix.old\r\n",
         AutomationDate::Zero()},
        {"a directory of the name", "drwxr-xr-x 2 ftp ftp 4096 Jan 09 08:15 Pellix\r\n",
         AutomationDate::Zero()},
        {"nonsense", "total 0\r\n\r\n", AutomationDate::Zero()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name is compared in full and only a plain file counts. Pellix.sig and Pellix.old
        // give no date for Pellix, and neither does a directory called Pellix.
        EXPECT_EQ(FTP_Class::ListedFileDate(c.listing, QStringLiteral("Pellix"), now), c.expected);
    }
}

// A stalled, trickling or oversized download ends in time, as a failure.
TEST_F(FtpClassTest, DownloadOutsideItsLimitsFails) {
    struct Case {
        const char* what;
        int rate;  // bytes a second the server sends; 0: no limit
        FTP_Class::Limits limits;
    };
    // Each set of limits is built so that one limit alone can end the transfer. At 200 bytes a
    // second the server stays below 1000 for the two seconds allowed, long before 400,000 bytes
    // are through.
    FTP_Class::Limits lowSpeed;
    lowSpeed.lowSpeedBytes = 1000;
    lowSpeed.lowSpeedSeconds = 2;
    // Keeps the two-second window but lowers the threshold to 100, which 4000 bytes a second never
    // falls under. The full file would take 100 seconds, so the three-second limit has to end it.
    FTP_Class::Limits total = lowSpeed;
    total.lowSpeedBytes = 100;  // far below the server's 4000 bytes a second
    total.downloadSeconds = 3;
    FTP_Class::Limits size;
    // The file is four times this size and the server sends without a rate limit, so time plays no
    // part in this case.
    size.maxBytes = 100'000;
    const Case cases[] = {
        {"trickling below the low-speed limit", 200, lowSpeed},
        {"slow beyond the overall time limit", 4000, total},
        {"larger than the size limit", 0, size},
    };
    WriteFile(RootPath(kRemote), BinaryContent(400'000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs->Clear();
        FtpServer server(m_root.path(), QStringLiteral("normal"), c.rate);
        FTP_Class ftp;
        ftp.SetLimits(c.limits);
        ftp.Connect(server.Address());
        EXPECT_FALSE(ftp.DownloadFile(kRemote, m_local.filePath(QStringLiteral("copy"))));
        EXPECT_EQ(ftp.CurrentState, 0);
        EXPECT_TRUE(m_dialogs->messages.empty());
    }
}

TEST_F(FtpClassTest, FailedConnectShowsOneMessageAndLeavesTheClientIdle) {
    // The file exists, so the zero date and the failed download further down come from the missing
    // connection and not from a missing file.
    WriteFile(RootPath(kRemote), "x");
    struct Case {
        const char* what;
        QString mode;  // empty: no server
        QString server;
        QString text;
    };
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(ClosedPort());
    const Case cases[] = {
        {"unresolvable", QString(), UnresolvableHost(),
         QStringLiteral("Server name could not be resolved.")},
        {"refused", QString(), refused,
         QStringLiteral("The attempt to connect to the server failed.")},
        {"password refused", QStringLiteral("noanon"), QString(),
         FTP_Class::GetInternetErrorText(12014)},
        {"user refused", QStringLiteral("rejectuser"), QString(),
         FTP_Class::GetInternetErrorText(12013)},
        {"server reply", QStringLiteral("busy"), QString(),
         QStringLiteral("421 Service not available, closing control connection.")},
        // The reply does not fit the 256-character response buffer.
        {"server reply too long", QStringLiteral("busylong"), QString(),
         QStringLiteral("Extended error returned from server.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs->Clear();
        // Stays null for the cases without a mode; the address then comes from the table. Declared
        // inside the loop, it ends the server of one case before the next begins.
        std::unique_ptr<FtpServer> server;
        if (!c.mode.isEmpty()) {
            server = std::make_unique<FtpServer>(m_root.path(), c.mode);
        }
        FTP_Class ftp;
        ftp.Connect(server ? server->Address() : c.server);
        ASSERT_EQ(m_dialogs->messages.size(), 1u);
        EXPECT_EQ(m_dialogs->messages.front().text, c.text);
        EXPECT_EQ(m_dialogs->messages.front().title, QStringLiteral("Pellix"));
        EXPECT_EQ(m_dialogs->messages.front().buttons, ui::Buttons::Ok);
        // A failed Connect sets the hourglass and does not put the arrow back. That is left to the
        // caller, as the tests of the update check show.
        EXPECT_EQ(m_dialogs->pointers, std::vector<int>{11});

        // Calls after a failed Connect fail quietly. The user has already been told once, and a
        // second message for the same cause would make the count below 2.
        EXPECT_TRUE(ftp.GetFileDate(kRemote).IsZero());
        EXPECT_FALSE(ftp.DownloadFile(kRemote, m_local.filePath(QStringLiteral("copy"))));
        EXPECT_EQ(m_dialogs->messages.size(), 1u);
        EXPECT_FALSE(QFile::exists(m_local.filePath(QStringLiteral("copy"))));
    }
}

TEST(InternetErrorText, OneCasePerRowGroup) {
    struct Case {
        long code;
        QByteArray response;
        const char* text;
    };
    // Imitates a fixed response buffer: 26 characters of reply, then NUL bytes up to 256. The
    // expected text ends at the first NUL, so padding must not reach the message.
    QByteArray padded("550 Kein Zugriff auf /pub.");
    padded += QByteArray(256 - padded.size(), '\0');
    // Code 12003 shows the server's own reply if there is one and a fixed sentence otherwise.
    // Codes without a text of their own, such as 12032 or 0, share the last sentence. Texts are
    // compared exactly, trailing spaces included.
    const Case cases[] = {
        {12001, {}, "No more handles could be generated at this time"},
        {12002, {}, "The request has timed out."},
        {12003, padded, "550 Kein Zugriff auf /pub."},
        {12003, {}, "Extended error returned from server."},
        {12006, {}, "URL scheme could not be recognized, or is not supported."},
        {12007, {}, "Server name could not be resolved."},
        {12011, {}, "The request option can not be set, only queried. "},
        {12013,
         {},
         "Request to connect and login to an FTP server could notbe completed because the "
         "supplied user name is incorrect."},
        {12014,
         {},
         "Request to connect and login to an FTP server could not be completed because the "
         "supplied password is incorrect. "},
        {12015, {}, "Request to connect to and login to an FTP server failed."},
        {12017,
         {},
         "Operation was cancelled, usually because the handle on which the request was "
         "operating was closed before the operation completed."},
        {12029, {}, "The attempt to connect to the server failed."},
        {12031, {}, "The connection with the server has been reset."},
        {12036, {}, "The request failed because the handle already exists."},
        {12032, {}, "Error details not available."},
        {12035, {}, "Error details not available."},
        {12000, {}, "Error details not available."},
        {0, {}, "Error details not available."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(FTP_Class::GetInternetErrorText(c.code, c.response), QString::fromLatin1(c.text));
    }
}

TEST(InternetErrorText, CutAtNul) {
    // Covers no NUL, one in the middle, one at the start and a null string. QString compares null
    // and empty as equal, so the last two rows fix the content, not which of the two is returned.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("abc"), QStringLiteral("abc")},
        {QStringLiteral("abc") + QChar(u'\0') + QStringLiteral("def"), QStringLiteral("abc")},
        {QString(QChar(u'\0')), QString()},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(FTP_Class::CutAtNul(in), out);
    }
}

}  // namespace
