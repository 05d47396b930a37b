#pragma once
// The program's date-time value: days since 30 December 1899 00:00 as a
// double, the fraction being the time of day (the OLE automation date). The
// zero value stands for a missing date. The value carries no time zone: it is
// a calendar date and a wall-clock time, and each conversion says in which
// zone it reads or gives that wall clock.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>

namespace winhelpers {

class AutomationDate {
  public:
    constexpr AutomationDate() = default;
    constexpr explicit AutomationDate(double days) : m_days(days) {}

    // 30 December 1899 00:00, the missing date.
    static constexpr AutomationDate Zero() { return AutomationDate(); }

    // From calendar fields; milliseconds are kept.
    static AutomationDate FromDateTime(const QDate& date, const QTime& time = QTime(0, 0));
    // The wall clock of `dt` in UTC, or in the local time zone.
    static AutomationDate FromUtc(const QDateTime& dt);
    static AutomationDate FromLocal(const QDateTime& dt);

    double Value() const { return m_days; }
    bool IsZero() const { return m_days == 0.0; }

    QDate Date() const;
    QTime Time() const;
    // The calendar date alone (time of day dropped).
    AutomationDate DateOnly() const;

    // The wall clock read as UTC, or as local time.
    QDateTime ToUtc() const;
    QDateTime ToLocal() const;

    // Milliseconds since 30 December 1899 00:00 in calendar order (the double
    // itself is not ordered before 1899: -1.25 is later than -1.5).
    std::int64_t Milliseconds() const;

    // "yyyy-MM-dd HH:mm:ss.zzz", for diagnostics.
    QString ToString() const;

    friend bool operator==(AutomationDate a, AutomationDate b) {
        return a.Milliseconds() == b.Milliseconds();
    }
    friend bool operator<(AutomationDate a, AutomationDate b) {
        return a.Milliseconds() < b.Milliseconds();
    }

  private:
    double m_days = 0.0;
};

// Minute boundaries crossed from `from` to `to` (negative when `to` is
// earlier), as the classic DateDiff with the "n" interval counts them.
std::int64_t MinutesBetween(AutomationDate from, AutomationDate to);

}  // namespace winhelpers
