/*
 * Checks AutomationDate, a day count from 30 December 1899 with the time of day as fraction,
 * against known calendar values. The tests convert fields to numbers and back, compare and
 * subtract dates, and convert one instant under several time zones.
 */
#include "winhelpers/AutomationDate.h"
#include "winhelpers/ScopedTimeZone.h"

#include <gtest/gtest.h>

using winhelpers::AutomationDate;

namespace {

struct Fields {
    QDate date;
    QTime time;
    double value;
};

TEST(AutomationDate, FieldsAndValueAgree) {
    const Fields cases[] = {
        {QDate(1899, 12, 30), QTime(0, 0), 0.0},
        {QDate(1899, 12, 31), QTime(12, 0), 1.5},
        {QDate(1900, 1, 1), QTime(0, 0), 2.0},
        // Before the epoch the fraction still counts forward from midnight.
        {QDate(1899, 12, 29), QTime(6, 0), -1.25},
        {QDate(1970, 1, 1), QTime(0, 0), 25569.0},
        {QDate(2024, 3, 2), QTime(0, 30), 45353.0 + 30.0 / 1440.0},
        {QDate(2024, 5, 3), QTime(23, 59, 59), 45415.0 + 86399.0 / 86400.0},
    };
    for (const Fields& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        // Both directions are checked. Many times, such as 0:30 as 30/1440 of a day, have no exact
        // double, yet Time() must return the exact time and so has to round.
        EXPECT_DOUBLE_EQ(AutomationDate::FromDateTime(c.date, c.time).Value(), c.value);
        const AutomationDate d(c.value);
        EXPECT_EQ(d.Date(), c.date);
        EXPECT_EQ(d.Time(), c.time);
    }
}

TEST(AutomationDate, DateOnlyAndMinuteDifferences) {
    const AutomationDate may2Late = AutomationDate::FromDateTime(QDate(2024, 5, 2), QTime(23, 30));
    const AutomationDate may3Early = AutomationDate::FromDateTime(QDate(2024, 5, 3), QTime(0, 10));
    EXPECT_EQ(may2Late.DateOnly(), AutomationDate::FromDateTime(QDate(2024, 5, 2)));
    EXPECT_EQ(winhelpers::MinutesBetween(may2Late, may3Early), 40);
    EXPECT_EQ(winhelpers::MinutesBetween(may3Early, may2Late), -40);
    // Without their times the two dates lie one full day apart, 1440 minutes, although the moments
    // differ by 40.
    EXPECT_EQ(winhelpers::MinutesBetween(may2Late.DateOnly(), may3Early.DateOnly()), 1440);
    // Calendar order holds before the epoch too (-1.5 is 29 Dec 12:00, later than -1.25).
    EXPECT_LT(AutomationDate(-1.25), AutomationDate(-1.5));
    // From 6:00 to 12:00 on 29 December is 360 minutes. Subtracting the raw values would give
    // -0.25 days, or -360 minutes.
    EXPECT_EQ(winhelpers::MinutesBetween(AutomationDate(-1.25), AutomationDate(-1.5)), 360);
}

TEST(AutomationDate, LocalAndUtcWallClocks) {
    const QDateTime instant(QDate(2024, 3, 1), QTime(23, 30), Qt::UTC);
    struct Case {
        const char* tz;
        QDate localDate;
        QTime localTime;
    };
    // One instant shown on four clocks: 23:30 UTC is already 0:30 on 2 March in CET, while EST5
    // still has 18:30 on 1 March.
    const Case cases[] = {
        {"UTC0", QDate(2024, 3, 1), QTime(23, 30)},
        {"CET-1", QDate(2024, 3, 2), QTime(0, 30)},
        {"EST5", QDate(2024, 3, 1), QTime(18, 30)},
        {"NPT-5:45", QDate(2024, 3, 2), QTime(5, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        ScopedTimeZone zone(c.tz);
        const AutomationDate local = AutomationDate::FromLocal(instant);
        EXPECT_EQ(local, AutomationDate::FromDateTime(c.localDate, c.localTime));
        // The way back works only while the same zone is set, which zone ensures until the end of
        // the pass.
        EXPECT_EQ(local.ToLocal().toUTC(), instant);
        const AutomationDate utc = AutomationDate::FromUtc(instant);
        EXPECT_EQ(utc, AutomationDate::FromDateTime(QDate(2024, 3, 1), QTime(23, 30)));
        EXPECT_EQ(utc.ToUtc(), instant);
    }
}

}  // namespace
