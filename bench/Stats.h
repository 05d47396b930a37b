/*
 * Collects durations in milliseconds, which TimeMs can measure, and boils them down to median, p99
 * and count as one JSON object; an empty set gives zeros.
 */
#pragma once
// Timings of one benchmark side (the program or its floor) and their summary.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

class Samples {
  public:
    void Add(double ms) { m_ms.push_back(ms); }
    std::size_t Count() const { return m_ms.size(); }
    // Nearest-rank percentile, p in (0, 100].
    double Percentile(double p) const {
        if (m_ms.empty()) {
            return 0;
        }
        std::vector<double> v = m_ms;
        std::sort(v.begin(), v.end());
        // With 40 samples p = 99 gives ceil(39.6) = 40, the largest value; the clamp keeps the
        // rank between 1 and 40 even for p = 0.
        const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * v.size()));
        return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
    }
    double Median() const {
        if (m_ms.empty()) {
            return 0;
        }
        std::vector<double> v = m_ms;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        // An even count averages the two middle values: 1, 2, 3, 10 gives 2.5.
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::string Json() const {
        char buf[160];
        std::snprintf(buf, sizeof buf, "{\"median\": %.4f, \"p99\": %.4f, \"n\": %zu}", Median(),
                      Percentile(99), Count());
        return buf;
    }

  private:
    std::vector<double> m_ms;
};

// Milliseconds taken by f().
template <class F>
double TimeMs(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace bench
