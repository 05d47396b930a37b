// A faulty network between the program and the real server: every link of
// the program goes through LinkProxy (the data sources point at it), and the
// tests stall, drop, reset it or lose the answer to a COMMIT or an INSERT,
// while a worker scans and enters ranges in the real box editor. Afterwards
// the worker has read the German sentence of a broken link (and, where a write
// was under way, that its outcome is unknown), no booking was claimed that did
// not happen, no device sits in two boxes, and the next command after the
// link is back works on the same DbClass.
//
// The timeouts are set short for these tests (Database/*Timeout = 2 s), so a
// stall ends quickly; what is checked is where it ends, never how fast.

#include "FaultDevices.h"
#include "Figures.h"
#include "GridTyping.h"

#include "boxlist/frmBoxList.h"
#include "db/DbClass.h"
#include "linkproxy/LinkProxy.h"
#include "packing/frmAddBox.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/ui/RecordsetGrid.h"
#include "shell/SerialNumberSearch.h"
#include "support/SettingsFile.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace {

const QString kLinkLost = QStringLiteral(
    "Die Verbindung zur Datenbank ist unterbrochen. Bitte erneut versuchen; besteht der Fehler "
    "weiter, die IT verständigen.");
const QString kUnknownOutcome = QStringLiteral(
    "Ob die Buchung gespeichert wurde, ist nicht bekannt; die Liste zeigt nach dem nächsten "
    "Laden den tatsächlichen Stand.");

int g_faults = 0;
int g_survived = 0;
int g_falseClaims = 0;
std::map<QString, int> g_byKind;

// The devices of these tests: device key 2k, serial number 800000+k.
const reliability::FaultDevices kFault{12, 800000};

// The proxy in front of the server and the program's data sources pointed at
// it, with short timeouts; set up once before the first test.
class ProxyEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const int port = TestDb::ServerPort();
        ASSERT_GT(port, 0) << "the test server listens on no TCP port";
        proxy = std::make_unique<LinkProxy>(port);
        ASSERT_TRUE(m_dir.isValid());

        // Data sources as the server wrote them, over TCP to the proxy instead of the socket.
        QSettings server(qEnvironmentVariable("PELLIX_TESTDB_DIR") + QStringLiteral("/odbc.ini"),
                         QSettings::IniFormat);
        QFile ini(m_dir.filePath(QStringLiteral("odbc.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        for (const QString& dsn :
             {QStringLiteral("TestLogNew"), QStringLiteral("SageCL_Quadrel")}) {
            ini.write(QStringLiteral("[%1]\nDriver=%2\nSERVER=127.0.0.1\nPORT=%3\nDATABASE=%4\n"
                                     "CHARSET=utf8mb4\n\n")
                          .arg(dsn, server.value(dsn + QStringLiteral("/Driver")).toString())
                          .arg(proxy->Port())
                          .arg(server.value(dsn + QStringLiteral("/DATABASE")).toString())
                          .toUtf8());
        }
        ini.close();
        qputenv("ODBCINI", ini.fileName().toUtf8());

        m_settings = std::make_unique<ScopedSettingsFile>(ServerSettings().replace(
            "[Database]\n", "[Database]\nConnectTimeout=2\nReadTimeout=2\nWriteTimeout=2\n"));
    }
    void TearDown() override {
        DbClass::ReleaseInstance();
        proxy.reset();
        m_settings.reset();
        reliability::PrintFigures(
            QStringLiteral("network_faults"),
            {{QStringLiteral("faults"), g_faults},
             {QStringLiteral("faults_survived"), g_survived},
             {QStringLiteral("stall"), g_byKind[QStringLiteral("stall")]},
             {QStringLiteral("drop"), g_byKind[QStringLiteral("drop")]},
             {QStringLiteral("reset"), g_byKind[QStringLiteral("reset")]},
             {QStringLiteral("lost_answer"), g_byKind[QStringLiteral("lost_answer")]},
             {QStringLiteral("false_claims"), g_falseClaims}});
    }

    std::unique_ptr<LinkProxy> proxy;

  private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedSettingsFile> m_settings;
};

ProxyEnvironment* g_env = nullptr;
const auto* const g_registered = ::testing::AddGlobalTestEnvironment(g_env = new ProxyEnvironment);

LinkProxy& Proxy() {
    return *g_env->proxy;
}

class LinkFault : public ::testing::Test {
  protected:
    void SetUp() override {
        Proxy().Pass();
        kFault.Seed();
    }
    void TearDown() override {
        Proxy().Pass();
        editor.reset();
        DbClass::ReleaseInstance();
    }

    // A new box in the editor, shown as the worker has it.
    void OpenEditor() {
        box = DbClass::Instance().CreateBox();
        editor = std::make_unique<frmAddBox>();
        editor->SetBoxID(-box);
        ASSERT_TRUE(reliability::ShowActive(editor.get()));
    }

    static std::set<int> Booked(Long box) { return reliability::BookedIn(box); }
    // Serial numbers shown in the editor's list (without the empty row).
    QStringList Listed() const {
        QStringList texts;
        const ui::RecordsetModel* model = editor->grdDataGrid->Model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString t = model->data(model->index(row, 0), Qt::DisplayRole).toString();
            if (!t.isEmpty()) {
                texts << t;
            }
        }
        texts.sort();
        return texts;
    }

    // The one message of a broken link: the German sentence first, then the driver's text.
    enum class Outcome { Known, Unknown, Either };
    void ExpectLinkMessage(Outcome outcome) {
        ASSERT_GE(dialogs->messages.size(), 1u) << "nothing was shown";
        const QString text = dialogs->messages[0].text;
        std::printf("shown: %s\n", qPrintable(text));
        EXPECT_TRUE(text.startsWith(kLinkLost)) << text.toStdString();
        if (outcome != Outcome::Either) {
            EXPECT_EQ(text.contains(kUnknownOutcome), outcome == Outcome::Unknown)
                << text.toStdString();
        }
        EXPECT_GT(text.indexOf(u'\n'), 0) << "no driver's text";
        EXPECT_FALSE(text.contains(QLatin1String("bereits")));
        EXPECT_FALSE(text.contains(TestDb::Password(TestDb::Dsn::TestLogNew)));
    }

    void Count(const char* kind) {
        ++g_faults;
        ++g_byKind[QLatin1String(kind)];
    }
    void Survived() {
        if (!HasFailure()) {
            ++g_survived;
        }
    }

    // The box's serial numbers from the database, as the list should show them.
    static QStringList InBox(Long box) {
        TestDb check;
        QStringList texts;
        for (const TestDb::Row& row : check.Rows(
                 QStringLiteral("SELECT s.SerialNumber FROM device_box b JOIN device_serialnumber "
                                "s ON s.DeviceID = b.DevID WHERE b.BoxID = %1")
                     .arg(box))) {
            texts << row.at(0);
        }
        texts.sort();
        return texts;
    }
    // Reloads the list as the worker does ("Eintrag hinzufügen") and compares
    // it with the database; a difference is a claim that is not true.
    void ExpectListIsTheTruth() {
        dialogs->Clear();
        editor->cbtAdd->click();
        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
        const QStringList truth = InBox(box);
        EXPECT_EQ(Listed(), truth);
        if (Listed() != truth) {
            ++g_falseClaims;
        }
        EXPECT_EQ(reliability::DevicesInTwoBoxes(), 0);
        EXPECT_EQ(DbClass::Instance().TransCount, 0);
        EXPECT_EQ(reliability::HistoryAmiss(box), 0)
            << "a change without its history row, or a row without it";
    }
    void Scan(const QString& serNr) {
        ASSERT_TRUE(reliability::TypeAndEnter(editor->grdDataGrid, serNr));
    }
    void Range(const QString& first, const QString& last) {
        dialogs->inputs = {first, last};
        editor->cbtAddSequenz->click();
    }

    ui::ScopedScriptedDialogs dialogs;
    Long box = 0;
    std::unique_ptr<frmAddBox> editor;
};

// A link that freezes during a scan: the scan ends in the message when the
// read timeout runs out, the editor stays usable, and once the link is back
// the next scan books without a restart.
TEST_F(LinkFault, StallDuringAScan) {
    struct Case {
        const char* name;
        QString serNr;
    };
    const Case cases[] = {
        {"known device", kFault.SerNr(3)},
        {"new number registered by the scan", QStringLiteral("75878  000000777")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Count("stall");
        OpenEditor();
        dialogs->Clear();
        Proxy().Stall();
        Scan(c.serNr);
        ExpectLinkMessage(Outcome::Known);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(DbClass::Instance().TransCount, 0);
        EXPECT_TRUE(InBox(box).isEmpty());

        Proxy().Pass();
        dialogs->Clear();
        Scan(c.serNr);
        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
        EXPECT_EQ(Listed(), QStringList{c.serNr});
        ExpectListIsTheTruth();
        EXPECT_EQ(reliability::SerNrRecords(c.serNr), 1);
        editor.reset();
        Survived();
    }
}

// The gateway drops every link between two scans: the scan that meets the
// closed link says so, the next one books.
TEST_F(LinkFault, DropBetweenScans) {
    Count("drop");
    OpenEditor();
    Scan(kFault.SerNr(1));
    ASSERT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    Proxy().Drop();
    Scan(kFault.SerNr(2));
    ExpectLinkMessage(Outcome::Known);
    EXPECT_EQ(InBox(box), QStringList{kFault.SerNr(1)});
    dialogs->Clear();
    Scan(kFault.SerNr(2));
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    ExpectListIsTheTruth();
    EXPECT_EQ(InBox(box), (QStringList{kFault.SerNr(1), kFault.SerNr(2)}));
    Survived();
}

// Every link is reset in the middle of a range entry (a slow link makes the
// entry long enough; the reset comes once three numbers are committed). The
// committed numbers stay, nothing after them is booked, and the rest of the
// range books once it is entered again.
TEST_F(LinkFault, ResetDuringARangeEntry) {
    Count("reset");
    OpenEditor();
    std::atomic<bool> done{false};
    std::thread resetter([&] {
        TestDb watcher;
        for (int i = 0; i < 2000 && !done; ++i) {
            if (watcher
                    .Scalar(
                        QStringLiteral("SELECT COUNT(*) FROM device_box WHERE BoxID = %1").arg(box))
                    .toInt() >= 3) {
                Proxy().Reset();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    Proxy().Delay(20);
    Range(kFault.SerNr(1), kFault.SerNr(kFault.count));
    done = true;
    resetter.join();
    Proxy().Pass();
    // A reset that meets the commit leaves its outcome unknown.
    ExpectLinkMessage(Outcome::Either);
    EXPECT_TRUE(editor->cbtAddSequenz->isEnabled());
    EXPECT_EQ(DbClass::Instance().TransCount, 0);

    // A prefix of the range, at least the three seen before the reset.
    const std::set<int> booked = Booked(box);
    const int m = static_cast<int>(booked.size());
    EXPECT_GE(m, 3);
    EXPECT_LT(m, kFault.count);
    std::set<int> prefix;
    for (int k = 1; k <= m; ++k) {
        prefix.insert(kFault.DevId(k));
    }
    EXPECT_EQ(booked, prefix);
    // The list and the count show them, not the box as it was before the entry.
    ExpectListIsTheTruth();

    dialogs->Clear();
    Range(kFault.SerNr(m + 1), kFault.SerNr(kFault.count));
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(Booked(box).size(), static_cast<size_t>(kFault.count));
    ExpectListIsTheTruth();
    Survived();
}

// A range refused at its first number (the device sits in another box) rolls
// its transaction back, and the link goes with that rollback: the worker has
// the refusal, and the next scan books on a new link.
TEST_F(LinkFault, LinkLostWhileARefusedRangeRollsBack) {
    Count("lost_answer");
    const Long other = DbClass::Instance().CreateBox();
    TestDb().Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (%1, %2)")
                      .arg(other)
                      .arg(kFault.DevId(1)));
    OpenEditor();
    Proxy().LoseAnswerAfter("ROLLBACK");
    Range(kFault.SerNr(1), kFault.SerNr(3));
    ASSERT_TRUE(Proxy().AnswerLost()) << "the range did not roll back";
    EXPECT_EQ(dialogs->MessageTexts(),
              QStringList{QStringLiteral("Gerät existiert bereits in einer Kiste")});
    EXPECT_EQ(DbClass::Instance().TransCount, 0);

    dialogs->Clear();
    Scan(kFault.SerNr(2));
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(InBox(box), QStringList{kFault.SerNr(2)});
    ExpectListIsTheTruth();
    Survived();
}

// The statement reaches the server, its answer never comes back. Where the
// write may have been kept, the worker is told that its outcome is unknown;
// the next reload shows what the server holds; nothing is booked twice.
struct LostAnswerCase {
    const char* name;
    std::string statement;  // the bytes after which the answer is lost
    bool range;             // a range entry of the first three numbers, else a scan
    QString serNr;          // the scan's serial number
    bool outcomeUnknown;    // what the worker must read
    bool bookedAfter;       // what the server holds once the dead session is gone
};

class LinkFaultLostAnswer : public LinkFault,
                            public ::testing::WithParamInterface<LostAnswerCase> {};

TEST_P(LinkFaultLostAnswer, OutcomeIsToldAndTheReloadShowsTheTruth) {
    const LostAnswerCase& c = GetParam();
    Count("lost_answer");
    OpenEditor();
    Proxy().LoseAnswerAfter(c.statement);
    if (c.range) {
        Range(kFault.SerNr(1), kFault.SerNr(3));
    } else {
        Scan(c.serNr);
    }
    ASSERT_TRUE(Proxy().AnswerLost()) << "the statement was never sent";
    ExpectLinkMessage(c.outcomeUnknown ? Outcome::Unknown : Outcome::Known);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(DbClass::Instance().TransCount, 0);

    // An open transaction of the dead session is ended by the server (its
    // idle-transaction timeout), so its lock does not block the next booking.
    const QString first = c.range ? kFault.SerNr(1) : c.serNr;
    TestDb check;
    for (int i = 0; i < 400; ++i) {
        if (TestDb::AdminScalar(
                QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX"))
                .toInt() == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(InBox(box), c.bookedAfter ? QStringList{first} : QStringList{});
    ExpectListIsTheTruth();

    // The worker tries again: booked once, never twice.
    dialogs->Clear();
    Scan(first);
    if (c.bookedAfter) {
        EXPECT_EQ(dialogs->MessageTexts(),
                  QStringList{
                      QStringLiteral("Diese Seriennummer wurde bereits einer Kiste zugewiesen.")});
    } else {
        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    }
    EXPECT_EQ(InBox(box), QStringList{first});
    ExpectListIsTheTruth();
    EXPECT_EQ(check
                  .Scalar(QStringLiteral("SELECT COUNT(*) FROM device d WHERE NOT EXISTS (SELECT "
                                         "1 FROM device_serialnumber s WHERE s.DeviceID = d.ID)"))
                  .toInt(),
              0);
    EXPECT_EQ(reliability::SerNrRecords(first), 1);
    Survived();
}

INSTANTIATE_TEST_SUITE_P(
    Statements, LinkFaultLostAnswer,
    ::testing::Values(
        LostAnswerCase{"RangeCommit", "COMMIT", true, {}, true, true},
        LostAnswerCase{
            "RangeInsertInsideItsTransaction", "INSERT INTO device_box", true, {}, false, false},
        LostAnswerCase{"ScanInsert", "INSERT INTO device_box", false, kFault.SerNr(5), true, true},
        // What the history is handed right before the insert (the serial number
        // shown, keyed by the device): the insert never goes.
        LostAnswerCase{"ScanHistoryNote",
                       "{\"" + std::to_string(kFault.DevId(6)) + "\":\"" +
                           kFault.SerNr(6).toStdString() + "\"}",
                       false, kFault.SerNr(6), true, false},
        LostAnswerCase{"RegistrationCommit", "COMMIT", false, QStringLiteral("75878  000000888"),
                       true, false}),
    [](const ::testing::TestParamInfo<LostAnswerCase>& info) {
        return std::string(info.param.name);
    });

// Every window that meets a broken link says so in the same words: the
// gateway dropped the links just before the command.
struct WindowCase {
    const char* name;
    std::function<void(ui::ScriptedDialogService&)> command;
};

class LinkFaultWindows : public LinkFault, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(LinkFaultWindows, ShowTheBrokenLinkInGerman) {
    Count("drop");
    TestDb seed;
    seed.Exec(QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES (1, 'B0000000001')"));
    seed.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (1, %1)")
                  .arg(kFault.DevId(1)));
    DbClass::Instance();  // both links open
    dialogs->Clear();
    Proxy().Drop();
    GetParam().command(*dialogs);
    ExpectLinkMessage(Outcome::Known);
    EXPECT_EQ(DbClass::Instance().TransCount, 0);
    Survived();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LinkFaultWindows,
    ::testing::Values(WindowCase{"Search",
                                 [](ui::ScriptedDialogService& d) {
                                     d.inputs = {kFault.SerNr(1)};
                                     SearchSerialNumber();
                                 }},
                      WindowCase{"NewBox",
                                 [](ui::ScriptedDialogService&) {
                                     QWidget owner;
                                     NewBoxCommand(&owner);
                                 }},
                      WindowCase{"ChangeBox",
                                 [](ui::ScriptedDialogService& d) {
                                     QWidget owner;
                                     d.inputs = {QStringLiteral("B0000000001")};
                                     ChangeBoxCommand(&owner);
                                 }},
                      WindowCase{"BoxList",
                                 [](ui::ScriptedDialogService&) {
                                     frmBoxList list;
                                     ASSERT_TRUE(reliability::ShowActive(&list));
                                     ASSERT_TRUE(reliability::TypeAndEnter(
                                         list.grdDataGrid, QStringLiteral("B0000000001")));
                                 }},
                      WindowCase{
                          "PackageReport",
                          [](ui::ScriptedDialogService& d) {
                              frmBoxList list;
                              ASSERT_TRUE(reliability::ShowActive(&list));
                              Proxy().Pass();  // the box is chosen while the link still works
                              DbClass::ReleaseInstance();
                              ASSERT_TRUE(reliability::TypeAndEnter(list.grdDataGrid,
                                                                    QStringLiteral("B0000000001")));
                              ASSERT_TRUE(d.messages.empty())
                                  << d.MessageTexts().join(u'|').toStdString();
                              Proxy().Drop();
                              d.inputs = {QString()};  // no board number
                              list.cbtSerNrReportStandart->click();
                          }}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

}  // namespace
