// DbClass: the booking's and the range entry's combined statements give the
// answers of the single lookups, against the private database.
#include "DbClassTestSupport.h"

#include "platform/core/Error.h"

#include <QStringList>

namespace {

// One situation of the test-log tables, set up by its statements.
struct Situation {
    // Appears in the trace of a failing check, so a failure shows which situation it belongs to.
    const char* name;
    QString serNr;  // what is scanned
    // Run in list order, on emptied tables that already hold the four devices.
    QStringList setup;
};

// The IDs are fixed so that the situations can name the devices by number in their own statements.
const QString kDevices =
    QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES (1, 1), (2, 1), (3, 1), (4, 1)");

// Takes the tuples that follow VALUES as ready SQL, brackets and quotes included; several tuples
// are separated by commas.
QString SerNrs(const char* values) {
    return QStringLiteral(
               "INSERT INTO device_serialnumber (DeviceID, SerialNumber, CreationDate) "
               "VALUES ") +
           QString::fromUtf8(values);
}
// The pass ID is given explicitly, so that Items can refer to it without asking the database for
// it.
QString Passes(const char* values) {
    return QStringLiteral("INSERT INTO testpass (ID, DeviceID, CreationDate) VALUES ") +
           QString::fromUtf8(values);
}
// A flag of -1 means passed and 0 failed; the situation with flag 1 makes sure that not just any
// nonzero value counts as passed.
QString Items(const char* values) {
    return QStringLiteral("INSERT INTO testitem (TestPassID, PassFailFlag) VALUES ") +
           QString::fromUtf8(values);
}

// No expected answers are listed here: the test takes them from the single lookups. A new
// situation therefore needs only its name, the scanned number and its statements.
const Situation kSituations[] = {
    {"unknown", "AB0009", {SerNrs("(1, 'AB0001', '2024-01-01')")}},
    {"invalid format", "TEST", {SerNrs("(1, 'TEST', '2024-01-01')")}},
    {"free, never tested", "AB0001", {SerNrs("(1, 'AB0001', '2024-01-01')")}},
    {"in a box",
     "AB0001",
     {SerNrs("(1, 'AB0001', '2024-01-01')"),
      "INSERT INTO device_box (BoxID, DevID) VALUES (7, 1)"}},
    {"in box 0",
     "AB0001",
     {SerNrs("(1, 'AB0001', '2024-01-01')"),
      "INSERT INTO device_box (BoxID, DevID) VALUES (0, 1)"}},
    {"recorded for two devices, newer wins",
     "AB0001",
     {SerNrs("(1, 'AB0001', '2024-01-01'), (2, 'AB0001', '2024-02-01')"),
      "INSERT INTO device_box (BoxID, DevID) VALUES (7, 1)"}},
    {"recorded for two devices on the same date",
     "AB0001",
     {SerNrs("(3, 'AB0001', '2024-01-01'), (2, 'AB0001', '2024-01-01'), (1, 'AB0001', "
             "'2023-01-01')"),
      "INSERT INTO device_box (BoxID, DevID) VALUES (7, 2)"}},
    {"renumbered device, old number",
     "AB0001",
     {SerNrs("(1, 'AB0001', '2024-01-01'), (1, 'AB0002', '2024-03-01')")}},
    {"blank after the recorded number",
     "AB0001",
     {SerNrs("(1, 'AB0001 ', '2024-01-01'), (2, 'AB0001', '2023-01-01')")}},
    {"newest pass passed, an older failed",
     "AB0001",
     {SerNrs("(1, 'AB0001', '2024-01-01')"), Passes("(10, 1, '2024-01-01'), (11, 1, '2024-01-02')"),
      Items("(10, 0), (11, -1), (11, -1)")}},
    {"newest pass failed, an older passed",
     "AB0001",
     {SerNrs("(1, 'AB0001', '2024-01-01')"), Passes("(10, 1, '2024-01-02'), (11, 1, '2024-01-01')"),
      Items("(10, -1), (10, 0), (11, -1)")}},
    {"newest pass without items",
     "AB0001",
     {SerNrs("(1, 'AB0001', '2024-01-01')"), Passes("(10, 1, '2024-01-01'), (11, 1, '2024-01-02')"),
      Items("(10, -1)")}},
    {"flag 1 is no pass",
     "AB0001",
     {SerNrs("(1, 'AB0001', '2024-01-01')"), Passes("(10, 1, '2024-01-01')"), Items("(10, 1)")}},
    {"two newest passes on the same date",
     "AB0001",
     {SerNrs("(1, 'AB0001', '2024-01-01')"), Passes("(10, 1, '2024-01-02'), (11, 1, '2024-01-02')"),
      Items("(10, -1), (11, 0)")}},
    {"in a box and tested",
     "AB0001",
     {SerNrs("(1, 'AB0001', '2024-01-01')"), Passes("(10, 1, '2024-01-01')"), Items("(10, -1)"),
      "INSERT INTO device_box (BoxID, DevID) VALUES (7, 1)"}},
};

// Set can be called repeatedly within one test. The reset comes first, so nothing of the previous
// situation remains, then the devices, then the situation's own rows.
struct Booking : DbClassFixture {
    void Set(const Situation& s) {
        TestDb::ResetToEmpty();
        testDb.Exec(kDevices);
        for (const QString& statement : s.setup) {
            testDb.Exec(statement);
        }
    }
};

// Device, box and test as the single lookups would answer them, in the
// booking's order: the box only for a device, the test only for one in no box.
TEST_F(Booking, ChecksAnswerAsTheSingleLookups) {
    for (const Situation& s : kSituations) {
        // Both forms of the combined statement must give the same device and box; the flag only
        // adds the test result.
        for (const bool withTest : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (withTest ? ", with test" : ""));
            Set(s);
            const DbClass::BookingChecks checks = db->GetBookingChecksWithSerNr(s.serNr, withTest);
            // With an empty production code the serial number decides. A number without a device
            // comes out as 0 here.
            const Long devID = db->GetDevIdFromProdCodeOrSerNr(QString(), s.serNr).ToLong();
            EXPECT_EQ(checks.DevID, devID);
            // Without a device there is no box or test to ask for, so the other two fields are not
            // compared.
            if (devID == 0) {
                continue;
            }
            const Long box = db->GetBoxIdWithDevID(devID);
            EXPECT_EQ(checks.BoxID, box);
            // A box number of 0 counts as no box, so "in box 0" still has its test compared. "in a
            // box and tested" has box 7, and its Tested field is left unchecked.
            if (withTest && box <= 0) {
                EXPECT_EQ(checks.Tested, db->IsDeviceTested(devID));
            }
        }
    }
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Booking, ChecksOfAnInvalidNumberSendNothing) {
    // The counter belongs to the session of db, and reading it is itself counted. Two readings
    // with nothing between them differ by 1; one statement sent by the check would make it 2.
    const long before = SessionStatus(*db, "Questions");
    EXPECT_EQ(db->GetBookingChecksWithSerNr(QStringLiteral("TEST"), true).DevID, 0);
    EXPECT_EQ(SessionStatus(*db, "Questions"), before + 1);  // the status query itself
}

// Every situation's number in one list, with numbers nobody recorded between.
TEST_F(Booking, DevicesOfManySerialNumbersAnswerAsTheSingleLookups) {
    TestDb::ResetToEmpty();
    testDb.Exec(kDevices);
    // AB0001 moves to device 2 by its later date, AB0003 is a tie between devices 3 and 4, and
    // AB0004 is stored with a blank behind it.
    testDb.Exec(
        SerNrs("(1, 'AB0001', '2024-01-01'), (2, 'AB0001', '2024-02-01'), "
               "(3, 'AB0003', '2024-01-01'), (4, 'AB0003', '2024-01-01'), "
               "(2, 'AB0002', '2024-01-01'), (4, 'AB0004 ', '2024-01-01'), "
               "(1, 'AB0005', '2024-01-01')"));
    testDb.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (7, 2)"));
    // The checks below use positions in this list, so its order matters. AB0001 and AB0002 come
    // twice to show that a repeated number gets an answer at each of its places.
    const QStringList serNrs = {"AB0001", "AB0009", "AB0002", "AB0003",
                                "AB0004", "AB0005", "AB0001", "AB0002"};
    const std::vector<DbClass::SerNrDevice> devices = db->GetDevIDsWithSerNrs(serNrs);
    // Stops the test on a wrong size, as the loop indexes devices by the positions of serNrs.
    ASSERT_EQ(devices.size(), static_cast<size_t>(serNrs.size()));
    for (qsizetype i = 0; i < serNrs.size(); ++i) {
        SCOPED_TRACE(serNrs[i].toStdString());
        const DbClass::SerNrDevice& d = devices[static_cast<size_t>(i)];
        const Long devID = db->GetDevIdFromProdCodeOrSerNr(QString(), serNrs[i]).ToLong();
        if (!d.Exact) {
            continue;  // the range asks the single lookup for these
        }
        // A number the list does not find goes through the single lookup as well.
        if (d.DevID != 0) {
            EXPECT_EQ(d.DevID, devID);
            EXPECT_EQ(d.BoxEntries, db->GetNumberOfDevIDsInBoxDeviceTable(devID));
        }
    }
    // Exactly the tie is not settled by the list; the plain cases are.
    EXPECT_FALSE(devices[3].Exact);
    // Device 2 has the record of 2024-02-01, device 1 that of 2024-01-01. Device 2 is also the one
    // in box 7, hence one box entry.
    EXPECT_EQ(devices[0].DevID, 2);
    EXPECT_EQ(devices[0].BoxEntries, 1);
    // AB0009 is recorded nowhere: it keeps its place in the answer, with device 0.
    EXPECT_EQ(devices[1].DevID, 0);
    EXPECT_EQ(devices[2].DevID, 2);
    EXPECT_EQ(devices[5].DevID, 1);
    EXPECT_EQ(devices[5].BoxEntries, 0);
    EXPECT_EQ(devices[6].DevID, 2);
    EXPECT_TRUE(db->GetDevIDsWithSerNrs({}).empty());
}

TEST_F(Booking, FreeDeviceIsBookedOnceAndABookedOneRefused) {
    testDb.Exec(kDevices);
    db->InsertBoxIDWithFreeDevID(1, 7);
    // Joins the box numbers of all entries of the device into one text. A second entry for box 8
    // would give "7,8", so "7" proves both the box and the single row.
    EXPECT_EQ(testDb.Scalar(QStringLiteral("SELECT GROUP_CONCAT(BoxID) FROM device_box WHERE "
                                           "DevID = 1")),
              QStringLiteral("7"));
    const QString before = TestDb::Checksum();
    // Tries the same box and another one: the refusal depends on the device being booked, not on
    // which box is asked for.
    for (const Long box : {7, 8}) {
        try {
            db->InsertBoxIDWithFreeDevID(1, box);
            ADD_FAILURE() << "booked twice into " << box;
        } catch (const ado::Error& e) {
            EXPECT_EQ(e.Number(), ado::kErrOwn);
            EXPECT_EQ(e.Description(), QStringLiteral("Gerät existiert bereits in einer Kiste"));
        }
    }
    EXPECT_EQ(TestDb::Checksum(), before);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Booking, ManyBoxEntriesAreWrittenAllOrNone) {
    testDb.Exec(kDevices);
    // The good case comes first; it also puts device 2 into box 7, which the refused call below
    // needs.
    db->InsertBoxIDWithDevIDs({1, 2}, 7);
    EXPECT_EQ(testDb.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE BoxID = 7")),
              QStringLiteral("2"));
    const QString before = TestDb::Checksum();
    // Device 2 sits in box 7 already: 3 and 4 are not written either.
    EXPECT_THROW(db->InsertBoxIDWithDevIDs({3, 2, 4}, 8), ado::Error);
    EXPECT_EQ(TestDb::Checksum(), before);
    // The failed call must also leave its transaction closed, or later work on this object would
    // run inside it.
    EXPECT_EQ(db->TransCount, 0);
}

}  // namespace
