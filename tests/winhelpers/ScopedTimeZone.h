#pragma once
// Sets the process time zone (TZ, a POSIX rule such as "CET-1") for one case
// and restores the previous one afterwards. Also teaches GoogleTest to print
// automation dates.

#include "winhelpers/AutomationDate.h"

#include <QByteArray>
#include <cstdlib>
#include <ctime>
#include <ostream>

namespace winhelpers {
inline void PrintTo(const AutomationDate& d, std::ostream* os) {
    *os << d.ToString().toStdString() << " (" << d.Value() << ")";
}
}  // namespace winhelpers

class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            m_hadPrevious = true;
            m_previous = old;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (m_hadPrevious) {
            ::setenv("TZ", m_previous.constData(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    bool m_hadPrevious = false;
    QByteArray m_previous;
};
