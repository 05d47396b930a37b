// The grid model's row marker: a move of the current row announces the rows
// whose marker changes, only those.
#include "platform/ui/RecordsetModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

struct Marker : ::testing::Test {
    ado::Recordset rs;
    ui::RecordsetModel model{{{QStringLiteral("k"), QStringLiteral("K")}}};
    std::vector<std::pair<int, int>> changed;  // announced header ranges

    void SetUp() override {
        rs.AppendField(QStringLiteral("k"), ado::adVarWChar, 20);
        rs.LockType = ado::adLockOptimistic;
        rs.Open();
        for (int i = 0; i < 1000; ++i) {
            rs.AddNew();
            rs.Fields(0).SetValue(QString::number(i));
            rs.Update();
        }
        model.Bind(&rs);
        QObject::connect(&model, &QAbstractItemModel::headerDataChanged,
                         [this](Qt::Orientation o, int first, int last) {
                             if (o == Qt::Vertical) {
                                 changed.emplace_back(first, last);
                             }
                         });
    }
    // The section that shows a marker now (-1: none).
    int Shown() const {
        for (int s = 0; s < model.rowCount(); ++s) {
            if (!model.headerData(s, Qt::Vertical, Qt::DisplayRole).toString().isEmpty()) {
                return s;
            }
        }
        return -1;
    }
    bool Announced(int row) const {
        for (const auto& [first, last] : changed) {
            if (first <= row && row <= last) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(Marker, MovesAnnounceTheRowLeftAndTheRowReached) {
    const std::vector<std::pair<const char*, std::function<void(ado::Recordset&)>>> steps = {
        {"move to 500", [](ado::Recordset& r) { r.MoveTo(500); }},
        {"next", [](ado::Recordset& r) { r.MoveNext(); }},
        {"first", [](ado::Recordset& r) { r.MoveFirst(); }},
        {"last", [](ado::Recordset& r) { r.MoveLast(); }},
        {"add new", [](ado::Recordset& r) { r.AddNew(); }},
        {"give up the new row", [](ado::Recordset& r) { r.CancelUpdate(); }},
        {"previous", [](ado::Recordset& r) { r.MovePrevious(); }},
        {"move to 10", [](ado::Recordset& r) { r.MoveTo(10); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        const int before = Shown();
        changed.clear();
        step(rs);
        const int after = Shown();
        ASSERT_GE(after, 0);
        EXPECT_TRUE(Announced(after));
        if (before >= 0 && before < model.rowCount()) {
            EXPECT_TRUE(Announced(before));
        }
        for (const auto& [first, last] : changed) {
            EXPECT_EQ(first, last);  // never a range over all rows
        }
    }
}

// A deleted current row leaves the marker on the row after it, and the next
// move takes it away from there.
TEST_F(Marker, TheMoveAfterADeleteTakesTheMarkerFromWhereItWasLeft) {
    rs.MoveTo(500);
    rs.Delete();
    ASSERT_EQ(Shown(), 500);
    changed.clear();
    rs.MoveTo(10);
    EXPECT_TRUE(Announced(500));
    EXPECT_TRUE(Announced(10));
    EXPECT_EQ(Shown(), 10);
}

}  // namespace
