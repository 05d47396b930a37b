// A failing server: the private MariaDB is killed (SIGKILL) while a range entry
// and while a scan wait inside their insert, then started again. What was
// committed stays, the number in flight is booked fully or not at all, nothing
// is booked twice, a message is shown and the program goes on; once the server
// is back the next command works on the same DbClass, with TransCount at 0.
//
// "In the middle" is made exact: a second session holds a gap lock on the one
// device_box key the program is about to insert, so its INSERT waits; the
// server is killed as soon as that INSERT shows in the process list.

#include "FaultDevices.h"
#include "Figures.h"
#include "GridTyping.h"

#include "boxlist/frmBoxList.h"
#include "db/DbClass.h"
#include "packing/frmAddBox.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "platform/ui/RecordsetGrid.h"
#include "support/PreviewCatcher.h"
#include "support/TestDb.h"

#include <QPushButton>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace {

using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::Not;

int g_faults = 0;  // kills of the server
int g_faultsSurvived = 0;
int g_bookingsLost = 0;

// The devices of these tests: device key 2k, serial number 700000+k.
const reliability::FaultDevices kFault{20, 700000};

const QString kNewSerNr = QStringLiteral("75878  000000001");  // registered on its first scan
const int kNewDevId = kFault.NextDevId();                      // the next device key
constexpr int kOtherBox = 999;

// The messages of a refused booking: a broken link must not look like one of them.
auto IsRefusalText() {
    return AnyOf(Eq(QStringLiteral("Gerät existiert bereits in einer Kiste")),
                 Eq(QStringLiteral("Diese Seriennummer wurde bereits einer Kiste zugewiesen.")),
                 Eq(QStringLiteral("Ungültiges Seriennummernformat")),
                 Eq(QStringLiteral("Seriennummer wurde bereits bei einer anderen Kiste verwendet")),
                 Eq(QStringLiteral("Zu dieser Seriennummer wurde kein Eintrag in der Norda "
                                   "Datenbank gefunden.")));
}

// Kills the server at most once per test and always leaves it running.
class ServerGuard {
  public:
    ServerGuard() = default;
    ServerGuard(const ServerGuard&) = delete;
    ServerGuard& operator=(const ServerGuard&) = delete;
    ~ServerGuard() {
        if (m_down) {
            TestDb::StartServer();
        }
    }
    void Kill() {
        ++g_faults;
        m_down = true;
        TestDb::KillServer();
    }
    void MarkKilled() {
        ++g_faults;
        m_down = true;
    }
    void Start() {
        TestDb::StartServer();
        m_down = false;
    }

  private:
    bool m_down = false;
};

// Watches the process list from a thread of its own and kills the server once
// the program's insert of `devId` waits (a box entry's values, or the booking's
// insert that checks the device first). The safety limit stays below the
// server's lock wait timeout.
class KillWhenInsertWaits {
  public:
    KillWhenInsertWaits(ServerGuard& guard, int devId) : m_thread([this, devId] { Run(devId); }) {
        guard.MarkKilled();  // from here on the guard restarts the server in any case
    }
    ~KillWhenInsertWaits() { Join(); }
    KillWhenInsertWaits(const KillWhenInsertWaits&) = delete;
    KillWhenInsertWaits& operator=(const KillWhenInsertWaits&) = delete;

    bool Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_killed;
    }

  private:
    void Run(int devId) {
        const QString probe =
            QStringLiteral(
                "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                "'INSERT INTO device_box%' AND (INFO LIKE '%, %1)%' OR INFO LIKE '% , %1 FROM %')")
                .arg(devId);
        try {
            bool waiting = false;
            {
                TestDb watcher;
                for (int i = 0; i < 3000 && !waiting; ++i) {
                    waiting = watcher.Scalar(probe).toInt() > 0;
                    if (!waiting) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                }
            }
            // Killed either way: a waiting insert must not outlive the test.
            TestDb::KillServer();
            m_killed = waiting;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "watcher: " << e.what();
        }
    }

    std::atomic<bool> m_killed{false};
    std::thread m_thread;
};

class ServerFault : public ::testing::Test {
  protected:
    void SetUp() override {
        settings::Reload();
        kFault.Seed();
    }
    void TearDown() override { DbClass::ReleaseInstance(); }

    static std::set<int> Booked(Long box) { return reliability::BookedIn(box); }
    static std::set<int> Range(int firstK, int lastK) {
        std::set<int> keys;
        for (int k = firstK; k <= lastK; ++k) {
            keys.insert(kFault.DevId(k));
        }
        return keys;
    }
    // Device keys that sit in more than one box entry.

    void ExpectOneClearMessage() {
        ASSERT_EQ(dialogs->messages.size(), 1u) << dialogs->MessageTexts().join(u'|').toStdString();
        const QString text = dialogs->messages[0].text;
        std::printf("shown: %s\n", qPrintable(text));
        EXPECT_FALSE(text.trimmed().isEmpty());
        EXPECT_THAT(text, Not(IsRefusalText()));
        EXPECT_FALSE(text.contains(TestDb::Password(TestDb::Dsn::TestLogNew)));
        EXPECT_EQ(dialogs->messages[0].title, QStringLiteral("Pellix"));
    }

    ui::ScopedScriptedDialogs dialogs;
};

TEST_F(ServerFault, KilledInsideARangeEntryKeepsWhatWasCommitted) {
    ServerGuard server;
    DbClass& db = DbClass::Instance();
    const Long box = db.CreateBox();
    frmAddBox editor;
    editor.SetBoxID(box);
    ASSERT_TRUE(reliability::ShowActive(&editor));

    // The eighth number waits in its insert, inside its own transaction.
    constexpr int kInFlight = 8;
    {
        reliability::GapLock lock(kFault.DevId(kInFlight), kOtherBox);
        KillWhenInsertWaits killer(server, kFault.DevId(kInFlight));
        dialogs->inputs = {kFault.SerNr(1), kFault.SerNr(kFault.count)};
        editor.cbtAddSequenz->click();
        ASSERT_TRUE(killer.Join()) << "the insert never waited";
    }
    ExpectOneClearMessage();
    EXPECT_EQ(db.TransCount, 0);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(editor.cbtAddSequenz->isEnabled());

    server.Start();
    const std::set<int> afterFault = Booked(box);
    EXPECT_EQ(afterFault, Range(1, kInFlight - 1))
        << "committed numbers lost or the one in flight kept";

    // The same DbClass goes on: the repeated range stops at its first number,
    // the rest of it books completely.
    dialogs->Clear();
    dialogs->inputs = {kFault.SerNr(1), kFault.SerNr(kFault.count)};
    editor.cbtAddSequenz->click();
    EXPECT_EQ(dialogs->MessageTexts(),
              QStringList{QStringLiteral("Gerät existiert bereits in einer Kiste")});
    EXPECT_EQ(Booked(box), afterFault);
    EXPECT_EQ(db.TransCount, 0);

    dialogs->Clear();
    dialogs->inputs = {kFault.SerNr(kInFlight), kFault.SerNr(kFault.count)};
    editor.cbtAddSequenz->click();
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(Booked(box), Range(1, kFault.count));
    EXPECT_EQ(reliability::DevicesInTwoBoxes(), 0);
    EXPECT_EQ(db.TransCount, 0);

    g_bookingsLost += static_cast<int>(kInFlight - 1 - afterFault.size());
    if (!HasFailure()) {
        ++g_faultsSurvived;
    }
}

struct ScanCase {
    const char* name;
    QString serNr;
    int devId;
};

class ServerFaultScan : public ServerFault, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ServerFaultScan, KilledInsideAScanBooksOnceAfterTheRestart) {
    const ScanCase& c = GetParam();
    ServerGuard server;
    DbClass& db = DbClass::Instance();
    const Long box = db.CreateBox();
    frmAddBox editor;
    editor.SetBoxID(box);
    ASSERT_TRUE(reliability::ShowActive(&editor));

    {
        reliability::GapLock lock(c.devId, kOtherBox);
        KillWhenInsertWaits killer(server, c.devId);
        ASSERT_TRUE(reliability::TypeAndEnter(editor.grdDataGrid, c.serNr));
        ASSERT_TRUE(killer.Join()) << "the insert never waited";
    }
    ExpectOneClearMessage();
    EXPECT_EQ(db.TransCount, 0);
    EXPECT_TRUE(editor.isVisible());

    // While the server is away a scan is refused with a message, nothing more.
    dialogs->Clear();
    ASSERT_TRUE(reliability::TypeAndEnter(editor.grdDataGrid, c.serNr));
    ExpectOneClearMessage();
    EXPECT_EQ(db.TransCount, 0);

    server.Start();
    EXPECT_TRUE(Booked(box).empty()) << "the scan in flight was booked";

    dialogs->Clear();
    ASSERT_TRUE(reliability::TypeAndEnter(editor.grdDataGrid, c.serNr));
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(Booked(box), std::set<int>{c.devId});
    EXPECT_EQ(db.TransCount, 0);
    EXPECT_EQ(editor.grdDataGrid->Model()->rowCount(), 2);  // the booked row and a new empty one

    // Registered once, booked once.
    EXPECT_EQ(reliability::SerNrRecords(c.serNr), 1);
    EXPECT_EQ(reliability::DevicesInTwoBoxes(), 0);

    if (!HasFailure()) {
        ++g_faultsSurvived;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ServerFaultScan,
    ::testing::Values(ScanCase{"KnownDevice", kFault.SerNr(8), kFault.DevId(8)},
                      ScanCase{"DeviceRegisteredByTheScan", kNewSerNr, kNewDevId}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Both connections of DbClass heal the same way: the command that meets the
// break fails, one while the server is still away fails too, the next one
// after the restart works.
struct LinkCase {
    const char* name;
    bool (*query)(DbClass&);
};

bool QueryTestLog(DbClass& db) {
    return db.GetBoxSNrWithBoxID(1) == QStringLiteral("B0000000001");
}

bool QueryErp(DbClass& db) {
    ado::Recordset rs;
    const bool rows = db.GetDataWithQueryfromSageDB(
        QStringLiteral("SELECT COUNT(*) AS n FROM utProductionOrders"), rs);
    rs.Close();
    return rows;
}

class ServerFaultLink : public ServerFault, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ServerFaultLink, ReopensAfterTheServerCameBack) {
    const LinkCase& c = GetParam();
    ServerGuard server;
    DbClass& db = DbClass::Instance();
    ASSERT_EQ(db.CreateBox(), 1);
    ASSERT_TRUE(c.query(db));

    server.Kill();
    EXPECT_THROW(c.query(db), ado::Error) << "the command that meets the break";
    EXPECT_THROW(c.query(db), ado::Error) << "the server is still away";
    server.Start();
    bool answered = false;
    EXPECT_NO_THROW(answered = c.query(db));
    EXPECT_TRUE(answered);
    EXPECT_EQ(db.TransCount, 0);
    EXPECT_TRUE(dialogs->messages.empty());
    if (!HasFailure()) {
        ++g_faultsSurvived;
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, ServerFaultLink,
                         ::testing::Values(LinkCase{"TestLog", QueryTestLog},
                                           LinkCase{"Erp", QueryErp}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                             return std::string(info.param.name);
                         });

// The package report fills a temporary table over the ERP connection. After a
// restart the next report works, although only the test-log link met the
// break: a break of one link is taken for both.
TEST(ServerFaultReport, PackageReportWorksAgainAfterTheRestart) {
    ui::ScopedScriptedDialogs dialogs;
    settings::Reload();
    TestDb::ResetToDemo();
    {
        ServerGuard server;
        frmBoxList list;
        ASSERT_TRUE(reliability::ShowActive(&list));
        ASSERT_TRUE(reliability::TypeAndEnter(list.grdDataGrid, QStringLiteral("B0000000001")));
        ASSERT_TRUE(dialogs->messages.empty());
        PreviewCatcher catcher;
        auto report = [&] {
            dialogs->Clear();
            dialogs->inputs = {QString()};  // no board number
            list.cbtSerNrReportStandart->click();
        };
        report();
        ASSERT_EQ(catcher.seen.size(), 1u) << dialogs->MessageTexts().join(u'|').toStdString();

        server.Kill();
        report();
        EXPECT_EQ(catcher.seen.size(), 1u);
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_FALSE(dialogs->messages[0].text.trimmed().isEmpty());

        server.Start();
        report();
        EXPECT_EQ(catcher.seen.size(), 2u) << dialogs->MessageTexts().join(u'|').toStdString();
        EXPECT_TRUE(dialogs->messages.empty());
        EXPECT_FALSE(catcher.LastText(QStringLiteral("lblArtNr")).isEmpty());
        EXPECT_EQ(DbClass::Instance().TransCount, 0);
        if (!::testing::Test::HasFailure()) {
            ++g_faultsSurvived;
        }
    }
    DbClass::ReleaseInstance();
}

class FiguresPrinter : public ::testing::Environment {
  public:
    void TearDown() override {
        reliability::PrintFigures(QStringLiteral("server_fault"),
                                  {{QStringLiteral("faults"), g_faults},
                                   {QStringLiteral("faults_survived"), g_faultsSurvived},
                                   {QStringLiteral("bookings_lost"), g_bookingsLost}});
    }
};

const auto* const g_figures = ::testing::AddGlobalTestEnvironment(new FiguresPrinter);

}  // namespace
