#pragma once
// Sets the process time zone (TZ, a rule such as "CET-1", which the C library
// reads on Linux and on Windows alike) for one case and restores the previous
// one afterwards. Also teaches GoogleTest to print
// automation dates.

#include "winhelpers/AutomationDate.h"

#include <QByteArray>
#include <QtGlobal>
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
        qputenv("TZ", tz);
        Reread();
    }
    ~ScopedTimeZone() {
        if (m_hadPrevious) {
            qputenv("TZ", m_previous);
        } else {
            qunsetenv("TZ");
        }
        Reread();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    static void Reread() {
#ifdef _WIN32
        ::_tzset();
#else
        ::tzset();
#endif
    }
    bool m_hadPrevious = false;
    QByteArray m_previous;
};
