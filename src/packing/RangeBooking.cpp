#include "RangeBooking.h"

#include "StationNote.h"

#include "formats/Misc.h"
#include "platform/core/Error.h"

#include <QStringList>

#include <algorithm>
#include <set>
#include <vector>

namespace packing {

namespace {

const QString kInvalidFormat = QStringLiteral("Ungültiges Seriennummernformat");
const QString kNotSmaller =
    QStringLiteral("Anfangswert muss kleiner und ungleich dem Endwert sein!");

QString NotFound(const QString& serNr) {
    return QStringLiteral("Zu dieser Seriennummer: ") + serNr +
           QStringLiteral(" wurde kein Eintrag in der Norda Datenbank gefunden.");
}

// The first number goes alone, in its own transaction; the numbers after it
// in batches that double up to kRangeBatch: looked up in one statement, and
// as many of them as will book (found, in no box) booked in one more. A batch
// holds only numbers that book, so its outcome is each number's own; the
// number that would not book, and every number of a batch the server refused
// (another station was quicker), go alone, which books them or stops the
// entry with the message that number earns. A range that is wrong from its
// start costs no lookups in vain.
constexpr std::int64_t kRangeBatch = 1000;

class Booking {
  public:
    Booking(DbClass& db, Long box, const Range& range) : m_db(db), m_box(box), m_range(range) {}

    RangeOutcome Run() {
        try {
            BookAll();
        } catch (const ado::Error& e) {
            Stop(e.Number() == ado::kErrRejected
                     ? QStringLiteral("Seriennummer ") + m_current +
                           QStringLiteral(" wurde bereits bei einer anderen Kiste verwendet")
                     : DbClass::ErrorText(e, m_writing));
            m_outcome.outcomeUnknown = m_writing;
        } catch (const std::exception& e) {
            Stop(QString::fromUtf8(e.what()));
        }
        if (m_transactionOpen) {
            try {
                m_db.Rollback();
            } catch (const ado::Error&) {
                // A broken link has rolled back on the server.
            }
        }
        return m_outcome;
    }

  private:
    struct Stopped {};

    [[noreturn]] void Fail(const QString& message) {
        Stop(message);
        throw Stopped{};
    }
    void Stop(const QString& message) {
        m_outcome.message = message;
        m_outcome.stoppedAt = m_current;
    }

    // Runs one call; a cancelled operation counts as done and the entry goes on.
    template <typename Call>
    static void Tolerant(Call&& call) {
        try {
            call();
        } catch (const ado::Error& e) {
            if (e.Number() != ado::kErrCancelled) {
                throw;
            }
        }
    }

    void BookAll() {
        try {
            std::int64_t number = m_range.first;
            std::int64_t batch = 1;
            BookOne(number++);
            while (number <= m_range.last) {
                batch = std::min(batch * 2, kRangeBatch);
                number = BookBatch(number, batch);
            }
        } catch (const Stopped&) {
        }
    }

    void BookOne(std::int64_t number) {
        Tolerant([&] {
            m_db.Begin();
            m_transactionOpen = true;
        });
        m_current = m_range.SerNr(number);
        if (!Misc::IsValidSerNr(ado::Variant(m_current))) {
            RollBack();
            Fail(kInvalidFormat);
        }
        Long devID = 0;
        Tolerant([&] { devID = m_db.GetDevIdFromProdCodeOrSerNr(QString(), m_current).ToLong(); });
        if (devID == 0) {
            RollBack();
            Fail(NotFound(m_current));
        }
        Tolerant([&] {
            m_db.InsertBoxIDWithDevID(devID, m_box, StationNote(DbClass::Way::Range), m_current);
        });
        m_writing = true;  // a commit whose answer is lost may have been kept
        Tolerant([&] {
            m_db.Commit({devID});
            m_transactionOpen = false;
        });
        m_writing = false;
        ++m_outcome.booked;
    }

    // Books up to `batch` numbers from `number` on; returns the next number.
    std::int64_t BookBatch(std::int64_t number, std::int64_t batch) {
        QStringList serNrs;
        for (std::int64_t n = number; n <= m_range.last && serNrs.size() < batch; ++n) {
            const QString serNr = m_range.SerNr(n);
            if (!Misc::IsValidSerNr(ado::Variant(serNr))) {
                break;  // BookOne tells it, after the numbers before it
            }
            serNrs << serNr;
        }
        m_current = m_range.SerNr(number);
        std::vector<DbClass::SerNrDevice> devices;
        Tolerant([&] { devices = m_db.GetDevIDsWithSerNrs(serNrs); });
        // Up to the first number that would not book; a device met twice (two
        // of its serial numbers in the range) books the first time.
        std::vector<Long> bookable;
        QStringList bookableSerNrs;
        std::set<Long> seen;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const DbClass::SerNrDevice& d = devices[i];
            if (d.DevID == 0 || !d.Exact || d.BoxEntries != 0 || !seen.insert(d.DevID).second) {
                break;
            }
            bookable.push_back(d.DevID);
            bookableSerNrs << serNrs[static_cast<qsizetype>(i)];
        }
        bool batchBooked = true;
        m_writing = true;  // an answer lost: the batch may have been kept
        try {
            m_db.InsertBoxIDWithDevIDs(bookable, m_box, StationNote(DbClass::Way::Range),
                                       bookableSerNrs);
        } catch (const ado::Error& e) {
            if (e.Number() == ado::kErrLinkLost) {
                throw;
            }
            batchBooked = false;  // nothing of it was written
        }
        m_writing = false;
        if (batchBooked) {
            number += static_cast<std::int64_t>(bookable.size());
            m_outcome.booked += static_cast<std::int64_t>(bookable.size());
        } else {
            for (std::size_t i = 0; i < bookable.size(); ++i) {
                BookOne(number++);
            }
        }
        if (static_cast<qsizetype>(bookable.size()) < serNrs.size() || serNrs.isEmpty()) {
            BookOne(number++);
        }
        return number;
    }

    void RollBack() {
        Tolerant([&] { m_db.Rollback(); });
        m_transactionOpen = false;
    }

    DbClass& m_db;
    const Long m_box;
    const Range m_range;
    RangeOutcome m_outcome;
    QString m_current;               // the current serial number, for the messages
    bool m_transactionOpen = false;  // the current number's own transaction
    bool m_writing = false;          // a write is on its way to the server
};

}  // namespace

QString Range::SerNr(std::int64_t number) const {
    return hex ? QString::number(static_cast<qulonglong>(number), 16)
                     .toUpper()
                     .rightJustified(width, u'0')
               : QString::number(number);
}

ParsedRange ParseRange(const QString& startText, const QString& endText) {
    if (!Misc::IsValidSerNr(ado::Variant(startText)) ||
        !Misc::IsValidSerNr(ado::Variant(endText))) {
        return {std::nullopt, kInvalidFormat};
    }
    Range range;
    range.hex = Misc::Like(startText, QStringView(Misc::kHexRangePattern));
    range.width = static_cast<int>(startText.size());
    if (range.hex) {
        range.first = Misc::HexTextToLong(startText);
        range.last = Misc::HexTextToLong(endText);
    } else {
        // Compared as read; only the loop needs them as 32-bit integers.
        const double startValue = Misc::LeadingNumber(startText);
        const double endValue = Misc::LeadingNumber(endText);
        if (!(startValue < endValue)) {
            return {std::nullopt, kNotSmaller};
        }
        const std::optional<std::int32_t> a = Misc::ToLong32(startValue);
        const std::optional<std::int32_t> b = Misc::ToLong32(endValue);
        if (!a || !b) {
            return {std::nullopt,
                    QStringLiteral(
                        "Anfangs- und Endwert müssen zwischen -2147483648 und 2147483647 liegen!")};
        }
        range.first = *a;
        range.last = *b;
    }
    if (range.hex && !(range.first < range.last)) {
        return {std::nullopt, kNotSmaller};
    }
    return {range, QString()};
}

RangeOutcome BookRange(DbClass& db, Long box, const Range& range) {
    return Booking(db, box, range).Run();
}

}  // namespace packing
