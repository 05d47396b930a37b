// The data grid on real widgets: cells drawn from kept pictures look exactly
// like cells the style draws, what the grid repaints when its cell editor
// takes and gives back the focus leaves the screen as a full repaint would,
// and a FollowOnce scope follows the recordset's moves once, where they end.
#include "platform/ui/RecordsetGrid.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct Grid : ::testing::Test {
    ado::Recordset rs;
    ui::RecordsetGrid grid{{{QStringLiteral("SerialNumber"), QStringLiteral("Seriennummer")}}};

    // `count` serial numbers: `prefix` and a five-digit number from 0 up.
    static QStringList Numbered(const QString& prefix, int count) {
        QStringList texts;
        for (int i = 0; i < count; ++i) {
            texts << prefix + QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        }
        return texts;
    }
    void Fill(const QStringList& texts) {
        rs.AppendField(QStringLiteral("SerialNumber"), ado::adVarWChar, 200);
        rs.LockType = ado::adLockOptimistic;
        rs.Open();
        for (const QString& t : texts) {
            rs.AddNew();
            rs.Fields(0).SetValue(t);
            rs.Update();
        }
        grid.Bind(&rs);
    }
    void Show() {
        grid.resize(180, 260);
        grid.show();
        grid.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
        grid.setFocus();
        QApplication::processEvents();
    }
    // What the screen shows of the grid now, and the grid painted afresh.
    QImage OnScreen() {
        QApplication::processEvents();
        return grid.screen()
            ->grabWindow(grid.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage Afresh() { return grid.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The grid as it paints now, with its own delegate or with the plain one.
    QImage Picture(QAbstractItemDelegate* delegate) {
        grid.setItemDelegate(delegate);
        return grid.grab().toImage();
    }
};

TEST_F(Grid, KeptCellPicturesMatchWhatTheStyleDraws) {
    Fill({QStringLiteral("0050C2100001"), QStringLiteral("75878-000123"),
          QStringLiteral("Prüfgerät ÄÖÜ äöü ß"), QString(),
          QStringLiteral("a serial number far too long for the column, so it is elided"),
          QStringLiteral("0050C2100002"), QStringLiteral("0050C2100003")});
    Show();
    QAbstractItemDelegate* own = grid.itemDelegate();
    QStyledItemDelegate plain;

    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"current row in the middle, grid focused", [&] { rs.MoveTo(2); }},
        {"the long row current", [&] { rs.MoveTo(4); }},
        {"new row at the end", [&] { rs.AddNew(); }},
        {"focus elsewhere",
         [&] {
             rs.CancelUpdate();
             rs.MoveTo(1);
             grid.clearFocus();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        QApplication::processEvents();
        const QImage drawn = Picture(own);  // pictures made now
        const QImage again = Picture(own);  // the kept ones
        const QImage reference = Picture(&plain);
        EXPECT_TRUE(drawn == reference);
        EXPECT_TRUE(again == reference);
        grid.setItemDelegate(own);
    }
}

TEST_F(Grid, EditorFocusRepaintsLeaveTheScreenAsAFullRepaint) {
    Fill(Numbered(QStringLiteral("0050C21"), 40));
    Show();
    // Text of a grid without the focus drawn in another colour: the whole
    // grid looks different then.
    QPalette inactiveOther = grid.palette();
    inactiveOther.setColor(QPalette::Inactive, QPalette::Text, Qt::darkGreen);
    const std::vector<std::pair<const char*, QPalette>> palettes = {
        {"the style's colours", grid.palette()},
        {"other colours without the focus", inactiveOther}};
    for (const auto& [what, colours] : palettes) {
        SCOPED_TRACE(what);
        grid.setPalette(colours);
        rs.MoveLast();
        rs.AddNew();
        ASSERT_TRUE(OnScreen() == Afresh());

        for (QChar c : QStringLiteral("0050C2199999")) {  // the first opens the cell editor
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
        ASSERT_NE(QApplication::focusWidget(), &grid);
        EXPECT_TRUE(OnScreen() == Afresh()) << "the editor took the focus";

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(QApplication::focusWidget(), &grid);
        EXPECT_TRUE(OnScreen() == Afresh()) << "the grid got the focus back";
        EXPECT_EQ(rs.Fields(0).Value().ToText(), QStringLiteral("0050C2199999"));
        rs.CancelUpdate();
    }
}

// Characters typed into the cell editor end up exactly as in a plain line
// editor given the same keys, whichever way each key takes.
TEST_F(Grid, TypingIntoTheCellEditorActsAsInALineEditor) {
    Fill({QStringLiteral("0050C2100001")});
    Show();
    rs.AddNew();
    QApplication::processEvents();
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
    };
    const std::vector<Key> keys = {
        {Qt::Key_A, Qt::NoModifier, QStringLiteral("a")},
        {Qt::Key_C, Qt::ShiftModifier, QStringLiteral("C")},
        {Qt::Key_1, Qt::KeypadModifier, QStringLiteral("1")},
        {Qt::Key_Adiaeresis, Qt::NoModifier, QStringLiteral("ä")},
        {Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")},
        {Qt::Key_Home, Qt::NoModifier, QString()},
        {Qt::Key_X, Qt::NoModifier, QStringLiteral("x")},
        {Qt::Key_Right, Qt::ShiftModifier, QString()},     // selects the "0"
        {Qt::Key_Y, Qt::NoModifier, QStringLiteral("y")},  // and replaces it
        {Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")},
        {Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a")},  // undo
        {Qt::Key_End, Qt::NoModifier, QString()},
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")},
    };
    QLineEdit plain;
    plain.show();
    const auto send = [](QWidget* to, const Key& k) {
        QKeyEvent press(QEvent::KeyPress, k.key, k.mods, k.text);
        QKeyEvent release(QEvent::KeyRelease, k.key, k.mods, k.text);
        QApplication::sendEvent(to, &press);
        QApplication::sendEvent(to, &release);
    };
    QTest::keyClick(&grid, Qt::Key_0, Qt::NoModifier);  // opens the cell editor
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(&plain, Qt::Key_0, Qt::NoModifier);
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {  // Enter stores the text
        SCOPED_TRACE(i);
        send(editor, keys[i]);
        send(&plain, keys[i]);
        ASSERT_EQ(editor->text(), plain.text());
        ASSERT_EQ(editor->cursorPosition(), plain.cursorPosition());
        ASSERT_EQ(editor->selectedText(), plain.selectedText());
        ASSERT_EQ(editor->isUndoAvailable(), plain.isUndoAvailable());
    }
    const QString typed = editor->text();
    send(editor, keys.back());
    EXPECT_EQ(rs.Fields(0).Value().ToText(), typed);
}

TEST_F(Grid, FollowOnceFollowsWhereTheMovesEnd) {
    Fill(Numbered(QStringLiteral("SN"), 300));
    Show();
    rs.MoveFirst();
    ASSERT_EQ(grid.CurrentRow(), 0);
    {
        const ui::RecordsetGrid::FollowOnce outer(grid);
        {
            const ui::RecordsetGrid::FollowOnce inner(grid);
            rs.MoveLast();
            rs.MoveFirst();
        }
        EXPECT_EQ(grid.CurrentRow(), 0) << "an inner scope does not follow yet";
        rs.MoveLast();
        rs.AddNew();
        EXPECT_EQ(grid.CurrentRow(), 0);
        EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
    }
    EXPECT_EQ(grid.CurrentRow(), 300);
    EXPECT_EQ(grid.SelectedRows(), std::vector<int>{300});
    const QRect shown = grid.visualRect(grid.model()->index(300, 0));
    EXPECT_TRUE(grid.viewport()->rect().contains(shown)) << "the new row is scrolled into view";

    // Without a scope the grid follows each move at once.
    rs.CancelUpdate();
    rs.MoveFirst();
    EXPECT_EQ(grid.CurrentRow(), 0);
}

// Asserts nothing itself: it is for the sanitizer build, which fails it when
// the scope's end touches the grid that went.
TEST_F(Grid, FollowOnceOutlivesAGridThatWent) {
    auto* doomed = new ui::RecordsetGrid({{QStringLiteral("k"), QStringLiteral("K")}});
    const ui::RecordsetGrid::FollowOnce follow(*doomed);
    delete doomed;  // the scope's end must not touch it
}

}  // namespace

// Rows that come and go under the grid (a deleted row, a new row given up):
// the grid shows exactly the recordset's rows afterwards, its current row is
// the recordset's, and it never moves the recordset while they change.
namespace {

TEST_F(Grid, RowsComingAndGoingLeaveTheGridOnTheRecordset) {
    Fill(Numbered(QStringLiteral("S"), 5));
    Show();
    int moves = 0;
    rs.MoveComplete = [&](int, ado::Recordset&) { ++moves; };
    const auto expectShown = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(grid.model()->rowCount(), rs.RecordCount());
        for (int row = 0; row < rs.RecordCount(); ++row) {
            EXPECT_EQ(grid.model()->index(row, 0).data().toString(), rs.ValueAt(row, 0).ToText());
        }
    };
    rs.MoveTo(2);
    moves = 0;
    rs.Delete();  // the current row goes
    expectShown("delete");
    EXPECT_EQ(moves, 0);
    rs.MoveTo(rs.CurrentIndex());
    EXPECT_EQ(grid.currentIndex().row(), rs.CurrentIndex());

    rs.AddNew();
    expectShown("new row");
    EXPECT_EQ(grid.currentIndex().row(), 4);
    moves = 0;
    rs.CancelUpdate();  // the new row is given up
    expectShown("given up");
    EXPECT_EQ(rs.CurrentIndex(), 3);
    EXPECT_EQ(grid.currentIndex().row(), 3);
    EXPECT_EQ(moves, 1);  // the recordset's own move back to the last row, nothing else
}

}  // namespace

// A recordset that goes away while a grid shows it, with a cell being typed
// into, leaves the grid showing nothing, with no editor over a row that is
// gone; the grid takes keys, paints and shows the next recordset as before.
// The sanitizer build fails it when anything still reaches the old one.
namespace {

TEST_F(Grid, AGridOutlivesTheRecordsetItShows) {
    Fill({QStringLiteral("0050C2100001")});
    Show();
    auto doomed = std::make_unique<ado::Recordset>();
    doomed->AppendField(QStringLiteral("SerialNumber"), ado::adVarWChar, 200);
    doomed->LockType = ado::adLockOptimistic;
    doomed->Open();
    doomed->AddNew();
    grid.Bind(doomed.get());
    QTest::keyClick(&grid, Qt::Key_7);  // opens the cell editor on the new row
    ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);

    doomed.reset();
    QApplication::processEvents();
    EXPECT_EQ(grid.Bound(), nullptr);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
    QTest::keyClick(&grid, Qt::Key_8);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_FALSE(grid.grab().isNull());

    grid.Bind(&rs);
    EXPECT_EQ(grid.model()->rowCount(), 1);
    EXPECT_EQ(grid.model()->index(0, 0).data().toString(), QStringLiteral("0050C2100001"));
}

}  // namespace
