/*
 * Checks the Misc helpers that turn Windows file times, a file's write date, host names and the
 * running user into plain values. Dates are compared as whole AutomationDate values in UTC, and a
 * ScopedTimeZone holds the process in a chosen zone while a check runs, so that a conversion to
 * local time would show. The computer name and user name tests also compare the result with what
 * the system running them reports.
 */
#include "winhelpers/Misc.h"
#include "winhelpers/ScopedTimeZone.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <QSysInfo>
#else
#include <sys/utsname.h>
#endif
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using winhelpers::AutomationDate;

namespace {

TEST(FileTimeToDate, KeepsUtcAndDropsMilliseconds) {
    struct Case {
        Misc::FileTime ft;
        QDate date;
        QTime time;
    };
    // A FileTime counts ticks of 100 ns from 1601-01-01. The 134,774 days to 1970-01-01 are
    // 11,644,473,600 seconds, which times kSecond gives this number.
    constexpr Misc::FileTime kUnixEpoch = 116'444'736'000'000'000ULL;
    constexpr Misc::FileTime kSecond = 10'000'000ULL;
    // The last case is one tick before 1970 and must give 23:59:59 of the day before, so a
    // fraction is cut off and not rounded up.
    const Case cases[] = {
        {0, QDate(1601, 1, 1), QTime(0, 0)},
        {kUnixEpoch, QDate(1970, 1, 1), QTime(0, 0)},
        // 2024-05-03 14:05:30.750 UTC
        {kUnixEpoch + 1'714'745'130ULL * kSecond + 7'500'000ULL, QDate(2024, 5, 3),
         QTime(14, 5, 30)},
        {kUnixEpoch - 1, QDate(1969, 12, 31), QTime(23, 59, 59)},
    };
    ScopedTimeZone zone("CET-1");  // no local conversion takes place
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ft);
        EXPECT_EQ(Misc::FileTimeToDate(c.ft), AutomationDate::FromDateTime(c.date, c.time));
    }
}

TEST(GetFileWriteDate, UtcSecondsInEveryTimeZone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Pellix"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    ASSERT_TRUE(file.flush());  // a later flush would set the time again
    const QDateTime written(QDate(2024, 5, 3), QTime(14, 5, 30, 750), Qt::UTC);
    ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    file.close();

    const AutomationDate expected =
        AutomationDate::FromDateTime(QDate(2024, 5, 3), QTime(14, 5, 30));
    // The sign in a TZ rule is reversed: CET-1 is one hour ahead of UTC, EST5 five hours behind.
    // In the +14 zone 14:05:30 UTC is already 04:05:30 on May 4, so a local conversion would
    // change the day as well.
    for (const char* tz : {"UTC0", "CET-1", "EST5", "NPT-5:45", "<+14>-14"}) {
        SCOPED_TRACE(tz);
        ScopedTimeZone zone(tz);
        EXPECT_EQ(Misc::GetFileWriteDate(path), expected);
    }
}

TEST(GetFileWriteDate, ZeroDateWhenTheFileCannotBeRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The second path exists but is a directory; it has to give the zero date just like the
    // missing file.
    for (const QString& path : {dir.filePath(QStringLiteral("missing")), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        const AutomationDate d = Misc::GetFileWriteDate(path);
        EXPECT_TRUE(d.IsZero());
        EXPECT_EQ(d.Date(), QDate(1899, 12, 30));
        EXPECT_EQ(d.Time(), QTime(0, 0));
    }
}

TEST(GetLocalComputerName, IsWhatWindowsGivesForTheHostName) {
    struct Case {
        const char* host;
        const char* computer;
    };
    const Case cases[] = {
        {"station1", "STATION1"},
        {"packplatz-03.werk.example", "PACKPLATZ-03"},
        {"PP2.local", "PP2"},
        {"verpackungsstation-17", "VERPACKUNGSSTAT"},     // 15 characters
        {"verpackungsstat.werk", "VERPACKUNGSSTAT"},      // exactly 15
        {"abcdefghijklmnopqrst.x.y", "ABCDEFGHIJKLMNO"},  // the first label, cut to 15
        {"Kasse-7", "KASSE-7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(Misc::ComputerNameOfHost(QString::fromUtf8(c.host)).toStdString(), c.computer);
    }

    // Windows gives the short name of the machine whose host name is the
    // long one; on Linux the program makes it from the host name.
#ifdef _WIN32
    const QString host = QSysInfo::machineHostName();
#else
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const QString host = QString::fromLocal8Bit(names.nodename);
#endif
    const QString name = Misc::GetLocalComputerName();
    EXPECT_EQ(name, Misc::ComputerNameOfHost(host));
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.contains(QChar(u'\0')));
    EXPECT_EQ(name, name.trimmed());
}

// The user the program runs as, as the system itself names it.
TEST(GetOsUserName, IsTheUserTheProgramRunsAs) {
#ifdef _WIN32
    EXPECT_EQ(Misc::GetOsUserName().toLower(), qEnvironmentVariable("USERNAME").toLower());
#else
    QProcess whoami;
    whoami.start(QStringLiteral("whoami"), {});
    ASSERT_TRUE(whoami.waitForFinished(10000));
    // whoami ends its output with a newline, which trimmed() takes off before the comparison.
    EXPECT_EQ(Misc::GetOsUserName(),
              QString::fromLocal8Bit(whoami.readAllStandardOutput()).trimmed());
#endif
    EXPECT_FALSE(Misc::GetOsUserName().isEmpty());
}

}  // namespace
