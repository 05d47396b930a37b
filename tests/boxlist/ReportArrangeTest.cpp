// The three-column arrangement of one box's serial numbers, in memory.
#include "boxlist/ThreeColumns.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

constexpr int kAdVariant = 12;

// A box's child rows as the shaped query gives them: SerialNumber2 and
// SerialNumber3 are copies of SerialNumber.
std::unique_ptr<ado::Recordset> Details(int count) {
    auto rs = std::make_unique<ado::Recordset>();
    for (const char* name :
         {"BoxID", "SerialNumber", "SerialNumber2", "SerialNumber3", "DeviceID", "BoxSNr"}) {
        rs->AppendField(QString::fromLatin1(name), kAdVariant);
    }
    rs->CursorLocation = ado::adUseClient;
    rs->LockType = ado::adLockOptimistic;
    rs->Open();
    for (int i = 1; i <= count; ++i) {
        const QString serNr = QStringLiteral("SN-%1").arg(i);
        rs->AddNew();
        rs->Fields(QStringLiteral("BoxID")).SetValue(7);
        rs->Fields(QStringLiteral("SerialNumber")).SetValue(serNr);
        rs->Fields(QStringLiteral("SerialNumber2")).SetValue(serNr);
        rs->Fields(QStringLiteral("SerialNumber3")).SetValue(serNr);
        rs->Fields(QStringLiteral("DeviceID")).SetValue(100 + i);
        rs->Fields(QStringLiteral("BoxSNr")).SetValue(QStringLiteral("B0000000007"));
        rs->Update();
    }
    return rs;
}

}  // namespace

TEST(ThreeColumns, GroupsOfThreeKeepTheOrderAndEmptyTheMissingCells) {
    for (int count = 0; count <= 10; ++count) {
        SCOPED_TRACE(count);
        auto rs = Details(count);
        boxlist::ArrangeInThreeColumns(*rs);

        const int rows = (count + 2) / 3;
        ASSERT_EQ(rs->RecordCount(), rows);
        const int f1 = rs->FieldIndex(QStringLiteral("SerialNumber"));
        const int f2 = rs->FieldIndex(QStringLiteral("SerialNumber2"));
        const int f3 = rs->FieldIndex(QStringLiteral("SerialNumber3"));
        const int dev = rs->FieldIndex(QStringLiteral("DeviceID"));
        QStringList cells;
        for (int r = 0; r < rows; ++r) {
            // Each row is the first device of its group.
            EXPECT_EQ(rs->ValueAt(r, dev).ToLong(), 100 + 3 * r + 1);
            for (int f : {f1, f2, f3}) {
                const ado::Variant& v = rs->ValueAt(r, f);
                // Short groups hold the empty text, never a null or a copy.
                EXPECT_TRUE(v.IsText()) << r << "/" << f;
                cells << v.ToText();
            }
        }
        QStringList expected;
        for (int i = 1; i <= 3 * rows; ++i) {
            expected << (i <= count ? QStringLiteral("SN-%1").arg(i) : QString());
        }
        EXPECT_EQ(cells, expected);
        EXPECT_EQ(rs->EditMode(), ado::adEditNone);
    }
}
