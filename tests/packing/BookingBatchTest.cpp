// Range entries long enough to go in batches, and bookings that another
// station overtakes between their checks and their insert: every number keeps
// its own outcome and message, whatever went in one statement.
#include "PackingTestSupport.h"

#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "reliability/FaultDevices.h"
#include "support/TestDb.h"

#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

using namespace packing_test;

namespace {

// Number k (1..kCount) is device 2k with serial number 500000 + k; the odd keys
// between them stay free.
constexpr reliability::FaultDevices kDevices{40, 500000};
constexpr int kCount = kDevices.count;
constexpr Long kBox = 5;
constexpr Long kOtherBox = 6;

int DevId(int k) {
    return kDevices.DevId(k);
}
QString SerNr(int k) {
    return kDevices.SerNr(k);
}
QString NotFound(int k) {
    return QStringLiteral("Zu dieser Seriennummer: ") + SerNr(k) +
           QStringLiteral(" wurde kein Eintrag in der Norda Datenbank gefunden.");
}
const QString kAlreadyInBox = QStringLiteral("Gerät existiert bereits in einer Kiste");

// Another station: holds the gap of the device's key in the box entries
// locked (the key's neighbours taken by rows of its own box, so no other key
// waits), so that the program's insert of that key waits, and books the device
// into its own box the moment the program's insert has waited for it a while.
class Rival {
  public:
    explicit Rival(int devId) : m_devId(devId), m_lock(devId, kOtherBox) {
        m_thread = std::thread([this] { Run(); });
    }
    ~Rival() { Join(); }
    Rival(const Rival&) = delete;
    Rival& operator=(const Rival&) = delete;

    // True when the program's insert waited and the rival booked first.
    bool Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_booked;
    }

  private:
    void Run() {
        try {
            for (int i = 0; i < 1000; ++i) {
                if (TestDb::AdminScalar(
                        QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                                       "INFO LIKE 'INSERT INTO device_box ( BoxID, DevID )%' AND "
                                       "TIME_MS > 50"))
                        .toInt() > 0) {
                    m_lock.Session().Exec(
                        QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (%1, %2)")
                            .arg(kOtherBox)
                            .arg(m_devId));
                    m_lock.Session().Exec(QStringLiteral("COMMIT"));
                    m_booked = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            m_lock.Session().Exec(QStringLiteral("ROLLBACK"));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "rival: " << e.what();
        }
    }

    int m_devId;
    reliability::GapLock m_lock;
    std::thread m_thread;
    std::atomic<bool> m_booked{false};
};

struct Batches : ::testing::Test {
    ui::ScopedScriptedDialogs dialogs;
    TestDb testDb;
    std::unique_ptr<frmAddBox> editor;

    void SetUp() override {
        settings::Reload();
        kDevices.Seed();
        testDb.Exec(QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES (%1, 'B0000000005'), "
                                   "(%2, 'B0000000006')")
                        .arg(kBox)
                        .arg(kOtherBox));
    }
    void TearDown() override {
        editor.reset();
        EXPECT_EQ(DbClass::Instance().TransCount, 0);
    }
    void Open() {
        editor = std::make_unique<frmAddBox>();
        editor->SetBoxID(kBox);
        ShowAndActivate(*editor);
    }
    void Range(int firstK, int lastK) {
        dialogs->inputs = {SerNr(firstK), SerNr(lastK)};
        QTest::mouseClick(editor->cbtAddSequenz, Qt::LeftButton);
    }
    std::set<int> Booked(Long box) {
        std::set<int> keys;
        for (const TestDb::Row& r : testDb.Rows(
                 QStringLiteral("SELECT DevID FROM device_box WHERE BoxID = %1").arg(box))) {
            keys.insert(r.at(0).toInt());
        }
        return keys;
    }
    static std::set<int> Keys(int firstK, int lastK) {
        std::set<int> keys;
        for (int k = firstK; k <= lastK; ++k) {
            keys.insert(DevId(k));
        }
        return keys;
    }
};

struct RangeCase {
    const char* name;
    QStringList setup;     // statements before the editor opens
    QString message;       // empty: the whole range is booked
    std::set<int> booked;  // device keys in the box afterwards
};

// Failures deep inside the batches: the numbers before the failing one are
// booked, the failing one tells its own message, nothing after it is booked.
TEST_F(Batches, RangeStopsAtTheNumberThatFails) {
    const RangeCase cases[] = {
        {"all booked", {}, {}, Keys(1, kCount)},
        {"number 20 not recorded",
         {QStringLiteral("DELETE FROM device_serialnumber WHERE SerialNumber = '%1'")
              .arg(SerNr(20))},
         NotFound(20),
         Keys(1, 19)},
        {"device 13 in another box",
         {QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (%1, %2)")
              .arg(kOtherBox)
              .arg(DevId(13))},
         kAlreadyInBox,
         Keys(1, 12)},
        // Number 26 was given, later, to the device of number 25: that device
        // is booked at 25 and refused at 26.
        {"a device under two numbers of the range",
         {QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber, CreationDate) "
                         "VALUES (%1, '%2', NOW() + INTERVAL 1 DAY)")
              .arg(DevId(25))
              .arg(SerNr(26))},
         kAlreadyInBox,
         Keys(1, 25)},
        {"the server refuses number 6",
         {QStringLiteral(
              "CREATE TRIGGER testlog.refuse_six BEFORE INSERT ON testlog.device_box FOR "
              "EACH ROW BEGIN IF NEW.DevID = %1 THEN SIGNAL SQLSTATE '42000' SET "
              "MESSAGE_TEXT = 'refused'; END IF; END")
              .arg(DevId(6))},
         QStringLiteral("Seriennummer ") + SerNr(6) +
             QStringLiteral(" wurde bereits bei einer anderen Kiste verwendet"),
         Keys(1, 5)},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const QString& statement : c.setup) {
            if (statement.startsWith(QLatin1String("CREATE TRIGGER"))) {
                TestDb::AdminExec(statement);
            } else {
                testDb.Exec(statement);
            }
        }
        dialogs->Clear();
        Open();
        Range(1, kCount);
        TestDb::AdminExec(QStringLiteral("DROP TRIGGER IF EXISTS testlog.refuse_six"));
        EXPECT_EQ(Booked(kBox), c.booked);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs->messages.empty())
                << dialogs->MessageTexts().join(u'|').toStdString();
            EXPECT_EQ(editor->lblCountVal->text(), QString::number(kCount));
        } else {
            EXPECT_EQ(dialogs->MessageTexts(), QStringList{c.message});
        }
        EXPECT_TRUE(dialogs->tones.empty());
        EXPECT_EQ(DbClass::Instance().TransCount, 0);
        editor.reset();
    }
}

// A number recorded for two devices on the same date: the range books the
// device that the single lookup names, as a scan would.
TEST_F(Batches, RangeBooksTheDeviceTheSingleLookupNames) {
    testDb.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES (101, 1)"));
    testDb.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber, "
                               "CreationDate) SELECT 101, SerialNumber, CreationDate FROM "
                               "device_serialnumber WHERE SerialNumber = '%1'")
                    .arg(SerNr(9)));
    const Long named =
        DbClass::Instance().GetDevIdFromProdCodeOrSerNr(QString(), SerNr(9)).ToLong();
    Open();
    Range(1, kCount);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    std::set<int> expected = Keys(1, kCount);
    expected.erase(DevId(9));
    expected.insert(named);
    EXPECT_EQ(Booked(kBox), expected);
}

// Another station books number 10 after the range looked it up, while the
// range's insert of it waits: the range books 1 to 9 and stops at 10 with the
// refusal a single booking gives; 10 stays in the other station's box.
TEST_F(Batches, RangeOvertakenByAnotherStation) {
    Open();
    {
        Rival rival(DevId(10));
        Range(1, kCount);
        ASSERT_TRUE(rival.Join()) << "the range's insert never waited";
    }
    EXPECT_EQ(dialogs->MessageTexts(), QStringList{kAlreadyInBox});
    EXPECT_EQ(Booked(kBox), Keys(1, 9));
    EXPECT_TRUE(Booked(kOtherBox).count(DevId(10)));
}

// A scan overtaken the same way: the device was free when checked, the other
// station books it before the scan's insert: the scan is refused, nothing of
// it is written.
TEST_F(Batches, ScanOvertakenByAnotherStation) {
    Open();
    {
        Rival rival(DevId(3));
        Scan(SerNr(3));
        ASSERT_TRUE(rival.Join()) << "the scan's insert never waited";
    }
    EXPECT_EQ(dialogs->MessageTexts(), QStringList{kAlreadyInBox});
    EXPECT_TRUE(Booked(kBox).empty());
    EXPECT_TRUE(Booked(kOtherBox).count(DevId(3)));
    EXPECT_TRUE(FocusInGrid(*editor));

    // The next scan of a free device books as ever.
    dialogs->Clear();
    Scan(SerNr(4));
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(Booked(kBox), std::set<int>{DevId(4)});
}

}  // namespace
