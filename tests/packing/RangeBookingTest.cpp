// Range booking apart from the window: the two answers read as a range (a
// table of cases, no database), and ranges booked against the test database,
// where it stopped and how many it booked.
#include "packing/RangeBooking.h"

#include "db/DbClass.h"
#include "platform/settings/Settings.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using packing::ParseRange;
using packing::Range;

const QString kInvalid = QStringLiteral("Ungültiges Seriennummernformat");
const QString kNotSmaller =
    QStringLiteral("Anfangswert muss kleiner und ungleich dem Endwert sein!");
// These are the limits of a signed 32-bit integer. They hold for decimal ends only: the
// hexadecimal range 0050C4A0000E to 0050C4A00011 lies above them and is accepted.
const QString kOutOfRange =
    QStringLiteral("Anfangs- und Endwert müssen zwischen -2147483648 und 2147483647 liegen!");

TEST(ParseRange, Cases) {
    // A row has either a range or a refusal, never both. Leaving the refusal as {} demands that an
    // accepted range carries no text.
    struct Case {
        const char* start;
        const char* end;
        std::optional<Range> range;
        QString refusal;
    };
    // A Range holds the hexadecimal flag, the first and last number and the width of the serial
    // number: "100001" to "100003" gives false, 100001, 100003 and 6. "S100000001" and
    // "S100000005" both read as 0, so they count as equal ends and get the refusal for a start
    // that isn't smaller.
    const Case cases[] = {
        {"100001", "100003", Range{false, 100001, 100003, 6}, {}},
        {"130000001", "130000002", Range{false, 130000001, 130000002, 9}, {}},
        {"0050C4A0000E", "0050C4A00011", Range{true, 0x50C4A0000E, 0x50C4A00011, 12}, {}},
        {"100001", "100001", std::nullopt, kNotSmaller},
        {"100003", "100001", std::nullopt, kNotSmaller},
        {"", "100003", std::nullopt, kInvalid},
        {"100001", "", std::nullopt, kInvalid},
        {"1000 01", "100003", std::nullopt, kInvalid},
        {"S100000001", "S100000005", std::nullopt, kNotSmaller},  // letters read as 0
        {"0050C4A00001", "G0000001", std::nullopt, kNotSmaller},
        {"75878  100000001", "75878  100000002", std::nullopt, kOutOfRange},
        {"100001", "75878  100000002", std::nullopt, kOutOfRange},
        {"'; DROP TABLE box; --", "100003", std::nullopt, kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " .. " << c.end);
        const packing::ParsedRange parsed =
            ParseRange(QString::fromUtf8(c.start), QString::fromUtf8(c.end));
        EXPECT_EQ(parsed.range, c.range);
        EXPECT_EQ(parsed.refusal, c.refusal);
    }
}

TEST(ParseRange, NumbersAreWrittenAsTheRangeKindWantsThem) {
    // The range is taken out of the optional at once, so the two texts must be a pair that
    // ParseRange accepts.
    const Range hex =
        *ParseRange(QStringLiteral("0050C4A0000E"), QStringLiteral("0050C4A00011")).range;
    // Adding 2 to ...0E carries into the next digit and gives ...10. The zeros in front are kept,
    // so the text still has 12 characters.
    EXPECT_EQ(hex.SerNr(hex.first + 2), QStringLiteral("0050C4A00010"));
    // A leading zero of a decimal start is not kept: 012345 goes on as 12346.
    const Range dec = *ParseRange(QStringLiteral("012345"), QStringLiteral("012347")).range;
    EXPECT_EQ(dec.SerNr(dec.first + 1), QStringLiteral("12346"));
}

struct RangeBookingDb : ::testing::Test {
    TestDb testDb;
    void SetUp() override {
        settings::Reload();
        TestDb::ResetToDemo();
    }
    // Counts the rows in the table itself, so the number that BookRange reports can be held
    // against what was really stored.
    int InBox(Long box) {
        return testDb
            .Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE BoxID = ?"), {box})
            .toInt();
    }
};

TEST_F(RangeBookingDb, WhereItStopsAndWhatItBooked) {
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        const char* setup;
        std::int64_t booked;
        QString stoppedAt;
        QString message;
    };
    // Numbers booked before a stop stay booked. From 200001, three go in before the unknown
    // 200004. With device 6 already in box 9, 100001 to 100005 go in and 100006 stops the range.
    const Case cases[] = {
        {"whole range, in batches", "100001", "100040", "", 40, {}, {}},
        {"a number not recorded", "200001", "200005", "", 3, "200004",
         "Zu dieser Seriennummer: 200004 wurde kein Eintrag in der Norda Datenbank gefunden."},
        {"a device in another box midway", "100001", "100010",
         "INSERT INTO device_box (BoxID, DevID) VALUES (9, 6)", 5, "100006",
         "Gerät existiert bereits in einer Kiste"},
        {"the first number in a box already", "100001", "100003",
         "INSERT INTO device_box (BoxID, DevID) VALUES (9, 1)", 0, "100001",
         "Gerät existiert bereits in einer Kiste"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not per case. Without this reset the 40 numbers of
        // the first case would still be in box 8, and the later ranges from 100001 would stop at
        // once.
        TestDb::ResetToDemo();
        // Looks at the first character, so an empty text means there is no statement to run.
        if (*c.setup) {
            testDb.Exec(QString::fromUtf8(c.setup));
        }
        DbClass& db = DbClass::Instance();
        const Range range = *ParseRange(QString::fromUtf8(c.start), QString::fromUtf8(c.end)).range;
        const packing::RangeOutcome outcome = packing::BookRange(db, 8, range);
        EXPECT_EQ(outcome.booked, c.booked);
        EXPECT_EQ(outcome.stoppedAt, c.stoppedAt);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_FALSE(outcome.outcomeUnknown);
        // The setup statements only fill box 9, so box 8 holds just what this range booked.
        EXPECT_EQ(InBox(8), c.booked);
        // A stopped range must not leave a transaction open any more than a finished one.
        EXPECT_EQ(db.TransCount, 0);
    }
}

}  // namespace
