// Range entry ("Von - Bis Eingabe"): books every serial number from a first to
// a last one into the open box, each in a transaction of its own, and stops at
// the first number that fails; the numbers before it stay booked.

#include "frmAddBox.h"

#include "packing/Misc.h"
#include "platform/ado/Error.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/RecordsetGrid.h"

#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace {

// A failure of the entry told by its own text.
struct RangeFailure {
    QString text;
};

const QString kInvalidFormat = QStringLiteral("Ungültiges Seriennummernformat");

// Upper-case hexadecimal digits, padded with zeros to the start text's width.
QString HexSerNr(std::int64_t value, int width) {
    return QString::number(static_cast<qulonglong>(value), 16)
        .toUpper()
        .rightJustified(width, u'0');
}

}  // namespace

void frmAddBox::cbtAddSequenz_Click() {
    DbClass& db = DbClass::Instance();
    SetEntryButtons(false);

    // Both answers are asked for before either is looked at.
    const QString startText =
        ui::InputBox(QStringLiteral("Bitte Anfangswert eingeben:"), QStringLiteral("Anfangswert"));
    const QString endText =
        ui::InputBox(QStringLiteral("Bitte Endwert eingeben:"), QStringLiteral("Endwert"));

    QString current;               // the current serial number, for the messages
    bool transactionOpen = false;  // the current number's own transaction
    bool writing = false;          // its commit is on its way to the server

    // Runs one call; a cancelled operation counts as done and the entry goes on.
    auto run = [](auto&& call) {
        try {
            call();
        } catch (const ado::Error& e) {
            if (e.Number() != ado::kErrCancelled) {
                throw;
            }
        }
    };
    auto rollback = [&] {
        run([&] { db.Rollback(); });
        transactionOpen = false;
    };

    try {
        if (!Misc::IsValidSerNr(ado::Variant(startText)) ||
            !Misc::IsValidSerNr(ado::Variant(endText))) {
            throw RangeFailure{kInvalidFormat};
        }
        const bool hex = Misc::Like(startText, QStringView(Misc::kHexRangePattern));
        std::int64_t first = 0;
        std::int64_t last = 0;
        if (hex) {
            first = Misc::HexTextToLong(startText);
            last = Misc::HexTextToLong(endText);
        } else {
            // Compared as read; only the loop needs them as 32-bit integers.
            const double startValue = Misc::LeadingNumber(startText);
            const double endValue = Misc::LeadingNumber(endText);
            if (!(startValue < endValue)) {
                throw RangeFailure{
                    QStringLiteral("Anfangswert muss kleiner und ungleich dem Endwert sein!")};
            }
            const std::optional<std::int32_t> a = Misc::ToLong32(startValue);
            const std::optional<std::int32_t> b = Misc::ToLong32(endValue);
            if (!a || !b) {
                throw RangeFailure{QStringLiteral(
                    "Anfangs- und Endwert müssen zwischen -2147483648 und 2147483647 liegen!")};
            }
            first = *a;
            last = *b;
        }
        if (hex && !(first < last)) {
            throw RangeFailure{
                QStringLiteral("Anfangswert muss kleiner und ungleich dem Endwert sein!")};
        }

        const auto serNrOf = [&](std::int64_t number) {
            return hex ? HexSerNr(number, static_cast<int>(startText.size()))
                       : QString::number(number);
        };
        // One number on its own, in its own transaction: what fails here ends
        // the entry with that number's message.
        const auto bookOne = [&](std::int64_t number) {
            run([&] {
                db.Begin();
                transactionOpen = true;
            });
            current = serNrOf(number);
            if (!Misc::IsValidSerNr(ado::Variant(current))) {
                rollback();
                throw RangeFailure{kInvalidFormat};
            }
            Long devID = 0;
            run([&] { devID = db.GetDevIdFromProdCodeOrSerNr(QString(), current).ToLong(); });
            if (devID == 0) {
                rollback();
                throw RangeFailure{QStringLiteral("Zu dieser Seriennummer: ") + current +
                                   QStringLiteral(" wurde kein Eintrag in der Norda Datenbank "
                                                  "gefunden.")};
            }
            run([&] { db.InsertBoxIDWithDevID(devID, m_boxID); });
            writing = true;  // a commit whose answer is lost may have been kept
            run([&] {
                db.Commit();
                transactionOpen = false;
            });
            writing = false;
        };

        // The first number goes alone, through bookOne; the numbers after it go in
        // batches that double up to kRangeBatch: looked up in one statement,
        // and as many of them as will book (found, in no box) booked in one
        // more. A batch holds only numbers that book, so its outcome is each
        // number's own; the number that would not book, and every number of a
        // batch the server refused (another station was quicker), go through
        // bookOne, which books them or stops the entry with the message that
        // number earns. A range that is wrong from its start costs no lookups
        // in vain. A 64-bit counter: an end of 2147483647 must not wrap.
        constexpr std::int64_t kRangeBatch = 1000;
        std::int64_t number = first;
        std::int64_t batch = 1;
        while (number <= last) {
            if (number == first) {
                bookOne(number++);
                continue;
            }
            batch = std::min(batch * 2, kRangeBatch);
            QStringList serNrs;
            for (std::int64_t n = number; n <= last && serNrs.size() < batch; ++n) {
                const QString serNr = serNrOf(n);
                if (!Misc::IsValidSerNr(ado::Variant(serNr))) {
                    break;  // bookOne tells it, after the numbers before it
                }
                serNrs << serNr;
            }
            current = serNrOf(number);
            std::vector<DbClass::SerNrDevice> devices;
            run([&] { devices = db.GetDevIDsWithSerNrs(serNrs); });
            // Up to the first number that would not book; a device met twice
            // (two of its serial numbers in the range) books the first time.
            std::vector<Long> bookable;
            std::set<Long> seen;
            for (const DbClass::SerNrDevice& d : devices) {
                if (d.DevID == 0 || !d.Exact || d.BoxEntries != 0 || !seen.insert(d.DevID).second) {
                    break;
                }
                bookable.push_back(d.DevID);
            }
            bool batchBooked = true;
            writing = true;  // an answer lost: the batch may have been kept
            try {
                db.InsertBoxIDWithDevIDs(bookable, m_boxID);
            } catch (const ado::Error& e) {
                if (e.Number() == ado::kErrLinkLost) {
                    throw;
                }
                batchBooked = false;  // nothing of it was written
            }
            writing = false;
            if (batchBooked) {
                number += static_cast<std::int64_t>(bookable.size());
            } else {
                for (std::size_t i = 0; i < bookable.size(); ++i) {
                    bookOne(number++);
                }
            }
            if (static_cast<qsizetype>(bookable.size()) < serNrs.size() || serNrs.isEmpty()) {
                bookOne(number++);
            }
        }

        {
            const ui::RecordsetGrid::FollowOnce follow(*grdDataGrid);  // at the last row only
            run([&] { RefreshBoxRecordset(); });
            SetEntryButtons(true);
            cbtAddSequenz->setEnabled(true);
            run([&] { adoPrimaryRS->MoveLast(); });
        }
        ReturnToScanRow();
        return;
    } catch (const RangeFailure& f) {
        ui::MsgBox(f.text);
    } catch (const ado::Error& e) {
        if (e.Number() == ado::kErrRejected) {
            ui::MsgBox(QStringLiteral("Seriennummer ") + current +
                       QStringLiteral(" wurde bereits bei einer anderen Kiste verwendet"));
        } else {
            ui::MsgBox(DbClass::ErrorText(e, writing));
        }
    } catch (const std::exception& e) {
        ui::MsgBox(QString::fromUtf8(e.what()));
    }
    if (transactionOpen) {
        try {
            db.Rollback();
        } catch (const ado::Error&) {
            // The message is out; a broken link has rolled back on the server.
        }
    }
    // The numbers before the one that stopped the entry are booked (and after
    // a lost answer perhaps more): the list and the count show what the
    // database holds, the last row current, as after a whole range.
    try {
        const ui::RecordsetGrid::FollowOnce follow(*grdDataGrid);
        RefreshBoxRecordset();
        adoPrimaryRS->MoveLast();
    } catch (const ado::Error&) {
        // The message about the entry is out; the next scan reloads the list.
    }
    SetEntryButtons(true);
    cbtAddSequenz->setEnabled(true);
    ReturnToScanRow();
}
