/*
 * Turns calendar fields into the signed day count and back. FromUtc and FromLocal choose the wall
 * clock and leave the arithmetic to FromDateTime; Date, Time and Milliseconds read it back through
 * Split. The sign rule for days before the epoch therefore has to agree between FromDateTime and
 * Split.
 */
#include "AutomationDate.h"

#include <QTimeZone>
#include <cmath>

namespace winhelpers {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

QDate Epoch() {
    return QDate(1899, 12, 30);
}

// Whole days from the epoch and the time of day in milliseconds. Before the
// epoch the fraction still counts forward from midnight: -1.25 is
// 29 December 1899 06:00.
void Split(double days, std::int64_t& wholeDays, std::int64_t& msOfDay) {
    // trunc, not floor: for -1.25 it gives -1 with 0.25 left over, where floor would give the day
    // before.
    const double whole = std::trunc(days);
    wholeDays = static_cast<std::int64_t>(whole);
    msOfDay = std::llround(std::fabs(days - whole) * kMsPerDay);
    if (msOfDay >= kMsPerDay) {  // rounding reached midnight of the next day
        msOfDay -= kMsPerDay;
        // Adding a day is right before the epoch too: -1.9999999999 is the end of 29 December 1899
        // and becomes day 0.
        wholeDays += 1;
    }
}

}  // namespace

AutomationDate AutomationDate::FromDateTime(const QDate& date, const QTime& time) {
    if (!date.isValid()) {
        return AutomationDate();
    }
    const double wholeDays = static_cast<double>(Epoch().daysTo(date));
    const double fraction =
        time.isValid() ? static_cast<double>(time.msecsSinceStartOfDay()) / kMsPerDay : 0.0;
    // 29 December 1899 06:00 is day -1 and fraction 0.25, stored as -1.25; adding would store
    // -0.75, which reads back as 30 December 18:00.
    return AutomationDate(wholeDays >= 0 ? wholeDays + fraction : wholeDays - fraction);
}

AutomationDate AutomationDate::FromUtc(const QDateTime& dt) {
    if (!dt.isValid()) {
        return AutomationDate();
    }
    const QDateTime utc = dt.toUTC();
    return FromDateTime(utc.date(), utc.time());
}

AutomationDate AutomationDate::FromLocal(const QDateTime& dt) {
    if (!dt.isValid()) {
        return AutomationDate();
    }
    const QDateTime local = dt.toLocalTime();
    return FromDateTime(local.date(), local.time());
}

QDate AutomationDate::Date() const {
    std::int64_t wholeDays = 0;
    std::int64_t ms = 0;
    Split(m_days, wholeDays, ms);
    return Epoch().addDays(wholeDays);
}

QTime AutomationDate::Time() const {
    std::int64_t wholeDays = 0;
    std::int64_t ms = 0;
    Split(m_days, wholeDays, ms);
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

AutomationDate AutomationDate::DateOnly() const {
    return FromDateTime(Date());
}

QDateTime AutomationDate::ToUtc() const {
    return QDateTime(Date(), Time(), QTimeZone::utc());
}

QDateTime AutomationDate::ToLocal() const {
    return QDateTime(Date(), Time(), Qt::LocalTime);
}

std::int64_t AutomationDate::Milliseconds() const {
    std::int64_t wholeDays = 0;
    std::int64_t ms = 0;
    Split(m_days, wholeDays, ms);
    return wholeDays * kMsPerDay + ms;
}

QString AutomationDate::ToString() const {
    return Date().toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
           Time().toString(QStringLiteral("HH:mm:ss.zzz"));
}

std::int64_t MinutesBetween(AutomationDate from, AutomationDate to) {
    const auto minute = [](std::int64_t ms) {
        constexpr std::int64_t kMsPerMinute = 60'000;
        // Rounds down for negative values as well: -1 ms is minute -1, whereas plain division
        // would put it in minute 0 together with +1 ms.
        return ms >= 0 ? ms / kMsPerMinute : -((-ms + kMsPerMinute - 1) / kMsPerMinute);
    };
    return minute(to.Milliseconds()) - minute(from.Milliseconds());
}

}  // namespace winhelpers
