/*
 * Runs the whole update check against a loopback FTP server and compares outcome, messages and
 * program directory with what each situation calls for. A test writes a local executable,
 * publishes a release below the served directory and lets RunUpdateCheck work on a context from
 * the fixture. The answers to its questions are set beforehand in m_dialogs, and a program start
 * is only noted in m_started. Where nothing may change, a snapshot from before the check is
 * compared with one from after it. The date decides whether to look further, then the signed
 * manifest and its version, and finally the signature, size and hash of the download.
 */
#include "update/SelfUpdate.h"

#include "FtpServer.h"
#include "SignedRelease.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "support/SettingsFile.h"
#include "support/TestFiles.h"
#include "winhelpers/ScopedTimeZone.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <functional>
#include <map>
#include <memory>
#include <optional>

#ifdef _WIN32
#include "platform/WindowsApi.h"
#endif

namespace {

// The message texts are compared character by character and in order, so a change of wording in
// the program has to be made here too.
const QString kQuestion = QStringLiteral(
    "Es ist ein Update verfügbar. Möchten sie das Update jetzt durchführen? Sie müssen das "
    "Programm nach dem Setup nochmals aufrufen");
const QString kDownloadFailed =
    QStringLiteral("Update fehlgeschlagen. Datei konnte nicht geladen werden");
const QString kExchangeFailed = QStringLiteral("Fehler beim Update der Dateien");
const QString kInstalled = QStringLiteral("Update Fertig. Anwendung wird jetzt neu gestartet");
// Taken from the program itself, so the tests publish where the check will look.
const QString kRemote = update::RemoteExecutablePath();
const QString kManifestInvalid = QStringLiteral(
    "Das Update auf dem Server ist nicht gültig beschrieben oder nicht gültig signiert und wird "
    "nicht angeboten. Das Programm startet in der bisherigen Version. Bitte die IT "
    "verständigen.");
// The running version the tests give the check, and a newer one.
const QString kRunning = QStringLiteral("2.1.0");
const QString kNewer = QStringLiteral("2.2.0");

// Mode 0755 in Qt's terms. Qt reports the owner and the current user as separate flags, so both
// sets are named.
constexpr QFile::Permissions kRwxrxrx =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
    QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// The program at `path` may be run by everybody, as the one it replaced. On
// Windows a file has no such mode: an .exe is a program by its name.
void ExpectRunnableByAll(const QString& path) {
#ifdef _WIN32
    EXPECT_TRUE(path.endsWith(QStringLiteral(".exe")));
#else
    // Masked, so further permission bits do no harm; only a missing one fails.
    EXPECT_EQ(QFile::permissions(path) & kRwxrxrx, kRwxrxrx);
#endif
}

using update::Outcome;

// All dates lie in 2024. Tests pick days next to each other, because the offer depends on the
// calendar day and not on the hour.
QDateTime Utc(int month, int day, int hour, int minute = 0) {
    return QDateTime(QDate(2024, month, day), QTime(hour, minute), Qt::UTC);
}

// Random content makes two builds differ, so a comparison tells which of them is in place. The
// buffer may start uninitialised as it is filled completely.
QByteArray RandomBytes(int size) {
    QByteArray data(size, Qt::Uninitialized);
    randombytes_buf(data.data(), static_cast<size_t>(size));
    return data;
}

class SelfUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The function returns 1 if the library was initialised before, which happens from the
        // second test on. Only a negative value is a failure.
        ASSERT_GE(sodium_init(), 0);
        ASSERT_TRUE(m_program.isValid());
        ASSERT_TRUE(m_root.isValid());
    }

    QString Exe() const { return m_program.filePath(update::LocalExecutableName()); }
    QString Old() const { return m_program.filePath(update::PreviousExecutableName()); }
    QString Upd() const { return m_program.filePath(update::DownloadedCopyName()); }
    QString RemoteFile() const { return m_root.path() + kRemote; }

    // Content and file time come first, then the mode. The time is what the check compares with
    // the server's date, so it is set explicitly and not left at the moment of writing.
    void WriteLocal(const QByteArray& content, const QDateTime& modified) {
        WriteFile(Exe(), content, modified);
        ASSERT_TRUE(QFile::setPermissions(Exe(), kRwxrxrx));
    }

    // The general form, for releases that are incomplete or wrong: an empty optional stands for a
    // part that is not published. Use PublishSigned when the release itself should be in order.
    void Publish(const QByteArray& content, const QDateTime& modified,
                 const std::optional<QByteArray>& signature,
                 const std::optional<QByteArray>& manifest = std::nullopt,
                 const std::optional<QByteArray>& manifestSignature = std::nullopt) {
        PublishRelease(RemoteFile(), content, modified, signature, manifest, manifestSignature);
    }
    // Signs with the key that Context hands to the check. The default version is newer than the
    // running one, so a test that leaves it alone is about something other than the version.
    void PublishSigned(const QByteArray& content, const QDateTime& modified,
                       const QString& version = kNewer) {
        PublishSignedRelease(RemoteFile(), content, modified, m_keys, version);
    }

    // A context that leads to an update if the server has one. It is returned by value, and tests
    // change single fields to bring about a failure. The callback captures the fixture, so the
    // context must not outlive the test.
    update::UpdateContext Context(const QString& server) {
        update::UpdateContext c;
        c.programDir = m_program.path();
        c.serverName = server;
        c.publicKey = m_keys.publicKey;
        c.runningVersion = kRunning;
        // Notes the call instead of starting anything and reports success. The program and its
        // working directory are joined by a bar, so one comparison covers both.
        c.startProgram = [this](const QString& program, const QString& workingDir) {
            m_started.push_back(program + u'|' + workingDir);
            return true;
        };
        return c;
    }

    // Name, content and modification time of every entry of the program directory.
    std::map<QString, QByteArray> Snapshot() const {
        // Two equal snapshots mean that nothing was added, removed or rewritten. The time is
        // included because a file replaced by identical bytes would otherwise go unnoticed, and
        // the permissions because an exchange could lose them.
        std::map<QString, QByteArray> entries;
        const QDir dir(m_program.path());
        for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                       QDir::Hidden | QDir::System)) {
            entries[info.fileName()] = ReadFile(info.filePath()) + '|' +
                                       QByteArray::number(info.lastModified().toMSecsSinceEpoch()) +
                                       '|' +
                                       QByteArray::number(static_cast<int>(info.permissions()));
        }
        return entries;
    }

    QStringList Messages() { return m_dialogs->MessageTexts(); }

    QTemporaryDir m_program;
    QTemporaryDir m_root;
    // A new pair for each test. Context passes on the public half; the signatures made here use
    // the other.
    KeyPair m_keys;
    QStringList m_started;
    ui::ScopedScriptedDialogs m_dialogs;
};

TEST_F(SelfUpdateTest, OfferedOnlyWhenTheServerCopyIsOfALaterDay) {
    FtpServer server(m_root.path());
    struct Case {
        const char* what;
        const char* tz;
        QDateTime local;   // file time of the local executable
        QDateTime remote;  // file time on the server
        bool offered;
    };
    // The local date is counted in UTC and the remote one in local time, and only the days are
    // compared. In the first row the server's 17:00 UTC is 18:00 on 3 May, the same day as the
    // local file, so seven hours of difference do not lead to an offer.
    const Case cases[] = {
        {"same day, remote later in the day", "CET-1", Utc(5, 3, 10), Utc(5, 3, 17), false},
        {"remote one day later", "UTC0", Utc(5, 2, 12), Utc(5, 3, 12), true},
        {"remote older", "UTC0", Utc(5, 4, 8), Utc(5, 3, 8), false},
        // 23:30 UTC is 3 May locally, but the local file counts in UTC: 2 May.
        {"local late in UTC", "CET-1", Utc(5, 2, 23, 30), Utc(5, 3, 7), true},
        // 03:00 UTC is still 2 May five hours west: the remote date is 2 May.
        {"remote early in UTC", "EST5", Utc(5, 3, 2), Utc(5, 3, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTimeZone zone(c.tz);
        m_dialogs->Clear();
        // Refusing keeps the directory as it was, so the snapshot comparison holds for offered and
        // silent cases alike. Where nothing is offered the answer is simply not used.
        m_dialogs->answers = {ui::Answer::No};
        WriteLocal("old program", c.local);
        PublishSigned("new program", c.remote);
        // Taken after both files are written, so that only changes made by the check can show.
        const auto before = Snapshot();

        const Outcome outcome = update::RunUpdateCheck(Context(server.Address()));

        EXPECT_EQ(outcome, c.offered ? Outcome::Declined : Outcome::NoUpdate);
        if (c.offered) {
            ASSERT_EQ(m_dialogs->messages.size(), 1u);
            const auto& q = m_dialogs->messages.front();
            EXPECT_EQ(q.text, kQuestion);
            EXPECT_EQ(q.buttons, ui::Buttons::YesNo);
            EXPECT_EQ(q.icon, ui::Icon::None);
            EXPECT_EQ(q.title, QStringLiteral("Pellix"));
        } else {
            EXPECT_TRUE(m_dialogs->messages.empty());
            // Fatal, since back() needs an element. The check has changed the pointer while
            // talking to the server and has to end with the arrow even if there is nothing to
            // tell.
            ASSERT_FALSE(m_dialogs->pointers.empty());
            EXPECT_EQ(m_dialogs->pointers.back(), ui::PointerArrow);
        }
        EXPECT_EQ(Snapshot(), before);
        EXPECT_TRUE(m_started.isEmpty());
    }
}

TEST_F(SelfUpdateTest, SignedCopyIsInstalledAndStarted) {
    FtpServer server(m_root.path());
    struct Case {
        const char* what;
        bool hasLocal;
        bool hasOld;
    };
    const Case cases[] = {
        {"first update", true, false},
        {"previous executable of an earlier update", true, true},
        // A missing local file has the zero date: any server copy is newer.
        {"no local executable", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs->Clear();
        m_started.clear();
        // Each case starts from its own state. The case before has left a new executable and
        // perhaps a previous one, which would spoil the case without a local file.
        QFile::remove(Exe());
        QFile::remove(Old());
        const QByteArray oldProgram = RandomBytes(50'000);
        const QByteArray newProgram = RandomBytes(120'000);
        if (c.hasLocal) {
            WriteLocal(oldProgram, Utc(5, 2, 9));
        }
        if (c.hasOld) {
            // This content must be gone afterwards: the name then carries the program replaced by
            // this update, not the one from the update before.
            WriteFile(Old(), "program before the last update");
        }
        PublishSigned(newProgram, Utc(5, 3, 9));
        m_dialogs->answers = {ui::Answer::Yes};

        EXPECT_EQ(update::RunUpdateCheck(Context(server.Address())), Outcome::Installed);

        EXPECT_EQ(Messages(), QStringList({kQuestion, kInstalled}));
        // The check returns only after the exchange, so the program's name already carries the new
        // build and the working copy's name is free again.
        EXPECT_EQ(ReadFile(Exe()), newProgram);
        ExpectRunnableByAll(Exe());
        EXPECT_FALSE(QFile::exists(Upd()));
        if (c.hasLocal) {
            // The replaced program is kept byte for byte, which leaves a way back. With no local
            // executable there is nothing to keep, so the name must not appear.
            EXPECT_EQ(ReadFile(Old()), oldProgram);
        } else {
            EXPECT_FALSE(QFile::exists(Old()));
        }
        // Exactly one start, by the full path of the program's own name and with the program
        // directory as working directory.
        EXPECT_EQ(m_started, QStringList({Exe() + u'|' + m_program.path()}));
        // Nothing else stays beside the program: no copy, no scratch directory.
        EXPECT_EQ(QDir(m_program.path())
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  c.hasLocal ? QStringList({update::LocalExecutableName(),
                                            update::PreviousExecutableName()})
                             : QStringList({update::LocalExecutableName()}));
    }
}

TEST_F(SelfUpdateTest, AnUnverifiedCopyIsNeverInstalled) {
    struct Case {
        const char* what;
        QString mode;
        // Gets the published bytes and returns the signature to put beside them, or none. Working
        // on the bytes lets each row spoil exactly one thing although the build is random.
        std::function<std::optional<QByteArray>(const QByteArray&)> signature;
        // The content the (correctly signed) manifest describes.
        std::function<QByteArray(const QByteArray&)> manifestOf = [](const QByteArray& c) {
            return c;
        };
    };
    // A valid pair that the check does not know. Its signatures are well formed, so only the
    // comparison with the built-in key can reject them.
    const KeyPair otherKeys;
    const auto good = [this](const QByteArray& c) { return m_keys.Sign(c); };
    // A signature is 64 raw bytes: 63 of them are refused, and so are the 128 characters of its
    // hex form. In the last row the manifest is made for 99,999 bytes while 100,000 are published.
    const Case cases[] = {
        {"tampered file", QStringLiteral("normal"),
         [this](const QByteArray& c) { return m_keys.Sign(c + "!"); }},
        {"signed with another key", QStringLiteral("normal"),
         [&otherKeys](const QByteArray& c) { return otherKeys.Sign(c); }},
        {"no signature", QStringLiteral("normal"),
         [](const QByteArray&) { return std::optional<QByteArray>(); }},
        {"signature cut short", QStringLiteral("normal"),
         [this](const QByteArray& c) { return m_keys.Sign(c).left(63); }},
        {"signature as hex text", QStringLiteral("normal"),
         [this](const QByteArray& c) { return m_keys.Sign(c).toHex(); }},
        {"download cut off mid-transfer", QStringLiteral("cut"), good},
        // A signed build, but not the one the manifest names.
        {"hash other than the manifest's", QStringLiteral("normal"), good,
         [](const QByteArray& c) { return QByteArray(c).replace(0, 1, "?"); }},
        // More bytes than the manifest announces are not even downloaded.
        {"larger than the manifest says", QStringLiteral("normal"), good,
         [](const QByteArray& c) { return c.left(c.size() - 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs->Clear();
        // Started anew in each round because the mode belongs to the server process.
        FtpServer server(m_root.path(), c.mode);
        WriteLocal(RandomBytes(40'000), Utc(5, 2, 9));
        const QByteArray newProgram = RandomBytes(100'000);
        // The manifest is signed with the right key in each row, so the check gets as far as
        // asking. The failure then has to come from the download or its verification, which is
        // what the two messages show.
        const QByteArray manifest = ManifestFor(c.manifestOf(newProgram), kNewer);
        Publish(newProgram, Utc(5, 3, 9), c.signature(newProgram), manifest, m_keys.Sign(manifest));
        const auto before = Snapshot();
        m_dialogs->answers = {ui::Answer::Yes};

        EXPECT_EQ(update::RunUpdateCheck(Context(server.Address())), Outcome::DownloadFailed);

        EXPECT_EQ(Messages(), QStringList({kQuestion, kDownloadFailed}));
        EXPECT_EQ(Snapshot(), before);  // the executable byte for byte, and no copy left
        EXPECT_TRUE(m_started.isEmpty());
    }
}

// Without a manifest that verifies the worker is not even asked.
TEST_F(SelfUpdateTest, ABadManifestIsReportedAndNothingOffered) {
    FtpServer server(m_root.path());
    const KeyPair otherKeys;
    // The size matches the one written in noHash below, so that row is refused for its missing
    // hash and not for a wrong length.
    const QByteArray newProgram = RandomBytes(20'000);
    const QByteArray manifest = ManifestFor(newProgram, kNewer);
    struct Case {
        const char* what;
        std::optional<QByteArray> manifest;
        std::optional<QByteArray> signature;
    };
    // This text and the next are signed correctly further down. They get past the signature check
    // and must be refused for their content.
    const QByteArray noHash = "version=2.2.0\nsize=20000\n";
    const QByteArray badVersion = QByteArray(manifest).replace("2.2.0", "2.2.0-beta");
    const Case cases[] = {
        {"no manifest", std::nullopt, std::nullopt},
        {"manifest without signature", manifest, std::nullopt},
        {"manifest signed with another key", manifest, otherKeys.Sign(manifest)},
        {"manifest changed after signing", QByteArray(manifest).replace("2.2.0", "9.9.9"),
         m_keys.Sign(manifest)},
        {"signed manifest without a hash", noHash, m_keys.Sign(noHash)},
        {"signed manifest with a version that is no number", badVersion, m_keys.Sign(badVersion)},
    };
    // Written once for all rows, because no row gets as far as an exchange.
    WriteLocal("old program", Utc(5, 2, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs->Clear();
        // The build carries a good signature in every row, so a refusal can only be due to the
        // manifest.
        Publish(newProgram, Utc(5, 3, 9), m_keys.Sign(newProgram), c.manifest, c.signature);
        const auto before = Snapshot();

        // The same outcome as a failed download, although no question was put. The message tells
        // the two apart.
        EXPECT_EQ(update::RunUpdateCheck(Context(server.Address())), Outcome::DownloadFailed);

        EXPECT_EQ(Messages(), QStringList({kManifestInvalid}));
        EXPECT_EQ(Snapshot(), before);
    }
}

// The date says when to look; only a newer version is offered, so an older
// build that was signed once and is dated later is never installed again.
TEST_F(SelfUpdateTest, OnlyANewerVersionIsOffered) {
    FtpServer server(m_root.path());
    struct Case {
        QString version;
        bool offered;
    };
    const Case cases[] = {
        {QStringLiteral("2.1.0"), false}, {QStringLiteral("2.0.9"), false},
        {QStringLiteral("1.9"), false},   {QStringLiteral("2.1.0.0"), false},
        {QStringLiteral("2.1.1"), true},  {QStringLiteral("2.10"), true},
        {QStringLiteral("10.0.0"), true},
    };
    WriteLocal("old program", Utc(5, 2, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        m_dialogs->Clear();
        m_dialogs->answers = {ui::Answer::No};
        // The server copy is a day newer in each row, so the date alone would allow an offer and
        // the version has to decide.
        PublishSigned("signed build", Utc(5, 3, 9), c.version);
        const auto before = Snapshot();

        EXPECT_EQ(update::RunUpdateCheck(Context(server.Address())),
                  c.offered ? Outcome::Declined : Outcome::NoUpdate);

        EXPECT_EQ(Messages(), c.offered ? QStringList({kQuestion}) : QStringList());
        EXPECT_EQ(m_dialogs->pointers.back(), ui::PointerArrow);
        EXPECT_EQ(Snapshot(), before);
    }
}

// A server that refuses MDTM is dated by its listing, and the update goes ahead.
TEST_F(SelfUpdateTest, OfferedWhenTheServerRefusesMdtm) {
    // The first mode leaves MLSD to date the file, the second only LIST. LIST gives old files a
    // date without a time, which is enough here, since 3 May is later than 2 May in either form.
    for (const QString& mode : {QStringLiteral("nomdtm"), QStringLiteral("nomdtmmlsd")}) {
        SCOPED_TRACE(mode.toStdString());
        m_dialogs->Clear();
        FtpServer server(m_root.path(), mode);
        // Needed in each round, as the one before has installed its build under this name.
        WriteLocal("old program", Utc(5, 2, 9));
        const QByteArray newProgram = RandomBytes(30'000);
        PublishSigned(newProgram, Utc(5, 3, 9));
        m_dialogs->answers = {ui::Answer::Yes};

        EXPECT_EQ(update::RunUpdateCheck(Context(server.Address())), Outcome::Installed);

        EXPECT_EQ(Messages(), QStringList({kQuestion, kInstalled}));
        EXPECT_EQ(ReadFile(Exe()), newProgram);
    }
}

// A server that trickles the executable does not hold the start: the limits
// cut it off and start-up goes on with the program as it was.
TEST_F(SelfUpdateTest, TricklingServerEndsAsAFailedDownload) {
    struct Case {
        const char* what;
        int rate;
        long lowSpeedBytes;
        long downloadSeconds;
    };
    // Each row leaves one limit to act. The first stays below 1000 bytes a second while 300
    // seconds are allowed in all. The second runs well above 100, but would need 100 seconds for
    // 400,000 bytes where three are allowed.
    const Case cases[] = {
        {"below the low-speed limit", 200, 1000, 300},
        {"beyond the overall time limit", 4000, 100, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs->Clear();
        FtpServer server(m_root.path(), QStringLiteral("normal"), c.rate);
        WriteLocal("old program", Utc(5, 2, 9));
        PublishSigned(RandomBytes(400'000), Utc(5, 3, 9));
        const auto before = Snapshot();
        update::UpdateContext context = Context(server.Address());
        // The limits travel in the context, so the check can be given short ones and the test does
        // not wait for the program's own.
        context.limits.lowSpeedBytes = c.lowSpeedBytes;
        context.limits.lowSpeedSeconds = 2;
        context.limits.downloadSeconds = c.downloadSeconds;
        m_dialogs->answers = {ui::Answer::Yes};

        EXPECT_EQ(update::RunUpdateCheck(context), Outcome::DownloadFailed);

        // The question comes first: the small manifest and its signature get through at these
        // rates, and only the executable runs into the limit.
        EXPECT_EQ(Messages(), QStringList({kQuestion, kDownloadFailed}));
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(SelfUpdateTest, UnreachableServerOrMissingFileShowsOneMessage) {
    FtpServer server(m_root.path());  // serves no program at all
    struct Case {
        const char* what;
        QString server;
        QString message;
    };
    // The first two rows fail at the connection, the third when the date is asked for. The user
    // sees the FTP client's text unchanged in each case.
    const Case cases[] = {
        {"unresolvable name", UnresolvableHost(),
         QStringLiteral("Server name could not be resolved.")},
        {"nothing listening", QStringLiteral("127.0.0.1:%1").arg(ClosedPort()),
         QStringLiteral("The attempt to connect to the server failed.")},
        {"no remote executable", server.Address(),
         QStringLiteral("FTP: ") + kRemote + QStringLiteral("\r\nFile not found.")},
    };
    WriteLocal("old program", Utc(5, 2, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs->Clear();
        const auto before = Snapshot();

        // Not being able to look counts as having no update, unlike a failure after the offer, so
        // the program starts as usual.
        EXPECT_EQ(update::RunUpdateCheck(Context(c.server)), Outcome::NoUpdate);

        EXPECT_EQ(Messages(), QStringList({c.message}));
        // The FTP client leaves the hourglass on after a failed connection, so the check has to
        // set the arrow itself.
        EXPECT_EQ(m_dialogs->pointers.back(), ui::PointerArrow);
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(SelfUpdateTest, FailedExchangeKeepsAnExecutable) {
    FtpServer server(m_root.path());
    // The new copy cannot take the program's name.
    const QByteArray oldProgram = RandomBytes(30'000);
    WriteLocal(oldProgram, Utc(5, 2, 9));
    PublishSigned(RandomBytes(60'000), Utc(5, 3, 9));
    update::UpdateContext context = Context(server.Address());
#ifdef _WIN32
    // ReplaceFileW gives the copy the program's name: it cannot while another
    // process holds the program open without delete sharing (as a virus
    // scanner may).
    const HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(Exe().utf16()), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
    // Refuses just the move of the new copy to the program's name. Other renames are carried out,
    // so the exchange fails at its last critical step, after the old program was given its second
    // name.
    context.renameFile = [this](const QString& from, const QString& to) {
        return from == Upd() ? false : QFile::rename(from, to);
    };
#endif
    m_dialogs->answers = {ui::Answer::Yes};

    EXPECT_EQ(update::RunUpdateCheck(context), Outcome::ExchangeFailed);
#ifdef _WIN32
    // Held until the check has returned, since the failure depends on the open handle.
    CloseHandle(held);
#endif

    EXPECT_EQ(Messages(), QStringList({kQuestion, kExchangeFailed}));
    // The name must carry the old build at the end, complete and runnable. An exchange that fails
    // may cost the update, but not the program.
    EXPECT_EQ(ReadFile(Exe()), oldProgram);
    ExpectRunnableByAll(Exe());
    EXPECT_FALSE(QFileInfo::exists(Old()));  // the second link goes again
    EXPECT_FALSE(QFileInfo::exists(Upd()));
    EXPECT_TRUE(m_started.isEmpty());
}

#ifndef _WIN32
// Links and the temporary directory as POSIX has them: QFile::link makes a
// shortcut on Windows, and Windows takes its temporary directory from TEMP.
// Whatever an earlier run, a crash or someone else left at the names the
// exchange writes to is cleared, and nothing outside the program directory is
// written through a link planted there.
TEST_F(SelfUpdateTest, LeftoversAtTheCopyAndPreviousNamesAreCleared) {
    FtpServer server(m_root.path());
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // An existing file outside the program directory. If the exchange wrote through a link to it,
    // the content would change.
    const QString victim = outside.filePath(QStringLiteral("victim"));
    // Never created. Should it exist at the end, something was written through the dangling link.
    const QString gone = outside.filePath(QStringLiteral("gone"));
    const auto symlink = [](const QString& target, const QString& at) {
        ASSERT_TRUE(QFile::link(target, at));
    };
    // Both names then stand for the same file, so overwriting the copy in place would change the
    // victim too, with no symbolic link for the program to notice. The leftover name has to be
    // removed before a new file is made.
    const auto hardLink = [](const QString& target, const QString& at) {
        ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
                  0);
    };
    // Holds a file in a subdirectory, so neither a plain file removal nor that of an empty
    // directory can clear it. The target is not used.
    const auto directory = [](const QString&, const QString& at) {
        WriteFile(at + QStringLiteral("/inner/file"), "x");
    };
    struct Case {
        const char* what;
        bool atCopy;  // else at the previous executable's name
        std::function<void(const QString& target, const QString& at)> plant;
        bool danglingTarget;
    };
    const Case cases[] = {
        {"dangling symbolic link at Pellix.old", false, symlink, true},
        {"directory at Pellix.old", false, directory, false},
        {"symbolic link at Pellix.old", false, symlink, false},
        {"dangling symbolic link at Pellix.upd", true, symlink, true},
        {"directory at Pellix.upd", true, directory, false},
        {"symbolic link at Pellix.upd", true, symlink, false},
        {"hard link at Pellix.upd", true, hardLink, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs->Clear();
        // Clears what the round before left: the first call takes files and links, the second
        // directories. Otherwise planting would fail because the name is taken.
        for (const QString& name : {Old(), Upd()}) {
            QFile::remove(name);
            QDir(name).removeRecursively();
        }
        // Written before planting, because both kinds of link are compared against this content
        // and the hard link needs an existing file.
        WriteFile(victim, "not the program's");
        const QByteArray oldProgram = RandomBytes(30'000);
        const QByteArray newProgram = RandomBytes(60'000);
        WriteLocal(oldProgram, Utc(5, 2, 9));
        c.plant(c.danglingTarget ? gone : victim, c.atCopy ? Upd() : Old());
        PublishSigned(newProgram, Utc(5, 3, 9));
        m_dialogs->answers = {ui::Answer::Yes};

        EXPECT_EQ(update::RunUpdateCheck(Context(server.Address())), Outcome::Installed);

        EXPECT_EQ(Messages(), QStringList({kQuestion, kInstalled}));
        EXPECT_EQ(ReadFile(Exe()), newProgram);
        EXPECT_EQ(ReadFile(Old()), oldProgram);
        EXPECT_FALSE(QFileInfo(Old()).isSymLink());
        // For a dangling link exists() follows the link and returns false, so isSymLink has to be
        // asked as well.
        EXPECT_FALSE(QFileInfo::exists(Upd()) || QFileInfo(Upd()).isSymLink());
        EXPECT_EQ(ReadFile(victim), QByteArray("not the program's"));
        EXPECT_FALSE(QFileInfo::exists(gone));
    }
}

// A killed update leaves its scratch directory (with the downloaded build)
// below the temporary directory; the next start removes it, and only it.
TEST_F(SelfUpdateTest, ScratchDirectoriesOfEndedUpdatesGoAtTheNextStart) {
    QTemporaryDir temp;
    QTemporaryDir outside;
    ASSERT_TRUE(temp.isValid() && outside.isValid());
    // Puts the environment variable back when the test leaves, including by a fatal assertion. It
    // reads the old value as it is created and so has to stand before the qputenv below.
    struct ScopedTemp {
        QByteArray previous = qgetenv("TMPDIR");
        ~ScopedTemp() { qputenv("TMPDIR", previous); }
    } scopedTemp;
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    // Has the name pattern and the owner file of an update's directory, but no running update
    // behind it, which makes it the one to remove.
    const QString ended = temp.filePath(QStringLiteral("Pellix-update-Ab12Cd"));
    WriteFile(ended + QStringLiteral("/owner"), QByteArray());
    WriteFile(ended + QStringLiteral("/Pellix"), "downloaded build");
    // Not an update's: no owner file, another name, a link to elsewhere.
    const QString noOwner = temp.filePath(QStringLiteral("Pellix-update-Ef34Gh"));
    // The three that follow each lack one of the marks: the owner file, the name, or being a real
    // directory. For the link even its target has an owner file, so following it would put the
    // data there at risk.
    WriteFile(noOwner + QStringLiteral("/Pellix"), "x");
    const QString otherName = temp.filePath(QStringLiteral("Pellix-other"));
    WriteFile(otherName + QStringLiteral("/owner"), QByteArray());
    WriteFile(outside.filePath(QStringLiteral("owner")), QByteArray());
    WriteFile(outside.filePath(QStringLiteral("data")), "kept");
    const QString link = temp.filePath(QStringLiteral("Pellix-update-Ij56Kl"));
    ASSERT_TRUE(QFile::link(outside.path(), link));

    // A start while an update runs leaves that update's directory alone: the
    // update goes on to install what it downloaded there.
    FtpServer server(m_root.path());
    WriteLocal("old program", Utc(5, 2, 9));
    const QByteArray newProgram = RandomBytes(40'000);
    PublishSigned(newProgram, Utc(5, 3, 9));
    update::UpdateContext context = Context(server.Address());
    QStringList whileRunning;
    // Runs a second check in the middle of the first, right after its download, when its scratch
    // directory is in use. The inner context has no such callback, so it does not nest further.
    // Without a server it reports no update, but the clean-up at the start is still put to the
    // test.
    context.afterStep = [&](update::Step step) {
        if (step == update::Step::Downloaded) {
            EXPECT_EQ(update::RunUpdateCheck(Context(QString())), Outcome::NoUpdate);
            whileRunning = QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        }
    };
    m_dialogs->answers = {ui::Answer::Yes};
    EXPECT_EQ(update::RunUpdateCheck(context), Outcome::Installed);
    EXPECT_EQ(ReadFile(Exe()), newProgram);

    EXPECT_FALSE(QFileInfo::exists(ended));
    // Three entries that are not an update's and the directory of the running one. The ended one
    // is gone by then.
    ASSERT_EQ(whileRunning.size(), 4) << whileRunning.join(u' ').toStdString();
    EXPECT_TRUE(whileRunning.contains(QStringLiteral("Pellix-other")));
    // After the update its own scratch directory has gone too, leaving just the three entries that
    // clean-up must not touch.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList({QStringLiteral("Pellix-other"), QStringLiteral("Pellix-update-Ef34Gh"),
                           QStringLiteral("Pellix-update-Ij56Kl")}));
    // The link is still there, and so is what lies behind it.
    EXPECT_EQ(ReadFile(outside.filePath(QStringLiteral("data"))), QByteArray("kept"));
}
#endif  // _WIN32

TEST_F(SelfUpdateTest, NoCheckWithoutServerOrKey) {
    FtpServer server(m_root.path());
    // An update that would be offered is ready on the server, so staying silent can only be due to
    // the missing server or key.
    WriteLocal("old program", Utc(5, 2, 9));
    PublishSigned("new program", Utc(5, 3, 9));
    struct Case {
        const char* what;
        QString server;
        QByteArray key;
    };
    // The key is 32 bytes long. One of 31 is treated like none at all: no attempt is made to use
    // it, and the user is not told.
    const Case cases[] = {
        {"no update server", QString(), m_keys.publicKey},
        {"no key built in", server.Address(), QByteArray()},
        {"key of the wrong size", server.Address(), m_keys.publicKey.left(31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs->Clear();
        update::UpdateContext context = Context(c.server);
        context.publicKey = c.key;
        const auto before = Snapshot();

        EXPECT_EQ(update::RunUpdateCheck(context), Outcome::NoUpdate);

        EXPECT_TRUE(m_dialogs->messages.empty());
        EXPECT_TRUE(m_dialogs->pointers.empty());  // the server was not even contacted
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(SelfUpdateTest, DefaultContextReadsTheSettings) {
    const ScopedSettingsFile ini("[Update]\nServer=updates.intern:2121\n");
    struct Case {
        Readers readers;
        QString server;
    };
    const Case cases[] = {
        {Readers::UserOnly, QStringLiteral("updates.intern:2121")},
        // A settings file others may read is refused; the check is then skipped.
        {Readers::Everybody, QString()},
    };
    for (const Case& c : cases) {
        // The access has to be changed before Reload, which then meets the file with its new
        // rights.
        ASSERT_TRUE(SetSettingsFileAccess(ini.Path(), c.readers));
        settings::Reload();
        const update::UpdateContext context = update::UpdateContext::Default();
        EXPECT_EQ(context.serverName, c.server);
        EXPECT_EQ(context.programDir, QCoreApplication::applicationDirPath());
        EXPECT_EQ(context.publicKey, QByteArray::fromHex(PELLIX_UPDATE_PUBKEY));
        EXPECT_EQ(context.runningVersion, QStringLiteral(PELLIX_VERSION));
        // The default context comes with both callbacks in place, so the program can use it
        // without setting them.
        EXPECT_TRUE(context.startProgram && context.renameFile);
    }
}

// The release script's keys and signatures are what the program checks.
TEST_F(SelfUpdateTest, CopySignedWithTheReleaseScriptIsInstalled) {
    const QString script =
        qEnvironmentVariable("PELLIX_SOURCE_DIR") + QStringLiteral("/scripts/sign-update");
    QTemporaryDir keys;
    ASSERT_TRUE(keys.isValid());
    const QString keyFile = keys.filePath(QStringLiteral("update-key.pem"));
    // Writes the private key to the file and prints the public one as hex. The 64 digits checked
    // below are the 32 bytes the program expects.
    const HostRun keygen = RunHostProgram(script, {QStringLiteral("keygen"), keyFile}, 30000);
    ASSERT_TRUE(keygen.finished);
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err.toStdString();
    const QByteArray hex = keygen.out.trimmed();
    ASSERT_EQ(hex.size(), 64);
    // The mode as the script's own system has it (Windows knows no modes).
    EXPECT_EQ(RunHostProgram(QStringLiteral("stat"), {QStringLiteral("-c%a"), keyFile}).out,
              "600\n");

    const QByteArray newProgram = RandomBytes(80'000);
    // Published bare, so that the signature files checked below can only be the script's own.
    Publish(newProgram, Utc(5, 3, 9), std::nullopt);
    const HostRun sign =
        RunHostProgram(script, {QStringLiteral("sign"), keyFile, RemoteFile(), kNewer}, 30000);
    ASSERT_TRUE(sign.finished);
    ASSERT_EQ(sign.exitCode, 0) << sign.err.toStdString();
    // The signature is stored as 64 raw bytes, the form the program accepts; hex text is refused
    // in the test of unverified copies.
    EXPECT_EQ(ReadFile(RemoteFile() + QStringLiteral(".sig")).size(), 64);
    // Byte for byte what the test helper writes, so tests that use ManifestFor speak the same
    // format as real releases.
    EXPECT_EQ(ReadFile(RemoteFile() + QStringLiteral(".manifest")),
              ManifestFor(newProgram, kNewer));
    EXPECT_EQ(ReadFile(RemoteFile() + QStringLiteral(".manifest.sig")).size(), 64);
    // Verifying takes the public key and the published files only, and prints the version found in
    // the manifest.
    const HostRun verify = RunHostProgram(
        script, {QStringLiteral("verify"), QString::fromLatin1(hex), RemoteFile()}, 30000);
    ASSERT_TRUE(verify.finished);
    EXPECT_EQ(verify.exitCode, 0) << verify.err.toStdString();
    EXPECT_EQ(verify.out.trimmed(), kNewer.toUtf8());

    WriteLocal("old program", Utc(5, 2, 9));
    FtpServer server(m_root.path());
    update::UpdateContext context = Context(server.Address());
    // Replaces the fixture's key with the script's. With the fixture's own key none of these
    // signatures would verify and nothing would be offered.
    context.publicKey = QByteArray::fromHex(hex);
    m_dialogs->answers = {ui::Answer::Yes};

    EXPECT_EQ(update::RunUpdateCheck(context), Outcome::Installed);
    EXPECT_EQ(ReadFile(Exe()), newProgram);
}

}  // namespace
