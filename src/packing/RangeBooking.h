#pragma once
// Booking a range of serial numbers ("Von - Bis Eingabe") into a box, apart
// from the window: the two answers read as a range, then every number of it
// booked, each in a transaction of its own or in batches that book as one,
// stopping at the first number that fails. The numbers before it stay booked.

#include "db/DbClass.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace packing {

// First and last number of a range, both included, and how its numbers are
// written: decimal digits, or (hex) upper-case hexadecimal digits padded with
// zeros to the start text's width.
struct Range {
    bool hex = false;
    std::int64_t first = 0;
    std::int64_t last = 0;
    int width = 0;
    QString SerNr(std::int64_t number) const;
    bool operator==(const Range&) const = default;
};

// The range the worker's two answers give, or the message that refuses them.
struct ParsedRange {
    std::optional<Range> range;
    QString refusal;
};
ParsedRange ParseRange(const QString& startText, const QString& endText);

// What a range entry did.
struct RangeOutcome {
    std::int64_t booked = 0;      // numbers committed, from the first on
    QString stoppedAt;            // the number it stopped at; empty when all are booked
    QString message;              // what the worker is told; empty when all are booked
    bool outcomeUnknown = false;  // the answer to a write was lost: more may be booked
};
// Books `range` into box `box` through `db`. Leaves no transaction open.
RangeOutcome BookRange(DbClass& db, Long box, const Range& range);

}  // namespace packing
