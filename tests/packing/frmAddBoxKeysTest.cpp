// The box editor under every key a worker or a scanner sends: scans ended by
// Tab or by a navigation key instead of Enter, navigation from the pending
// row, and sequences of keys from the pending row and from a booked row. No
// sequence may crash, drop a typed serial number or show English text.
#include "PackingTestSupport.h"

#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "support/PreviewCatcher.h"
#include "support/TestDb.h"
#include "support/WindowWatch.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace packing_test;

namespace {

struct EditorKeys : EditorFixture {
    // What the grid shows is what the list holds, row by row.
    void ExpectGridShowsTheList() {
        ado::Recordset* rs = editor->PrimaryRS();
        ASSERT_NE(rs, nullptr);
        const QAbstractItemModel* model = editor->grdDataGrid->model();
        ASSERT_EQ(model->rowCount(), rs->RecordCount());
        const int field = rs->FieldIndex(QStringLiteral("SerialNumber"));
        for (int row = 0; row < model->rowCount(); ++row) {
            EXPECT_EQ(model->index(row, 0).data().toString(), rs->ValueAt(row, field).ToText())
                << "row " << row;
        }
        EXPECT_EQ(editor->grdDataGrid->currentIndex().row(), rs->CurrentIndex());
    }
    QStringList InBox(Long box) { return SerialsInBox(testDb, box); }
    void ExpectNoMessages() {
        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    }
};

// A scanner set to end with Tab instead of Enter: every scan is booked, and the
// next one goes into a new empty row, never into a booked row.
TEST_F(EditorKeys, TabEndsAScanAsEnterDoes) {
    Open(8);
    const QString scans[] = {QStringLiteral("100001"), QStringLiteral("100002"),
                             QStringLiteral("100003")};
    int booked = 0;
    for (const QString& s : scans) {
        Type(s);
        PressKey(Qt::Key_Tab);
        ++booked;
        EXPECT_EQ(BoxOf(s), QStringLiteral("8")) << s.toStdString();
        EXPECT_EQ(editor->lblCountVal->text(), QString::number(booked));
        ExpectReadyForNextScan();
    }
    EXPECT_EQ(ListTexts(*editor), (QStringList{scans[0], scans[1], scans[2], "<new>"}));
    ExpectNoMessages();
    // Tab on the empty row books nothing and keeps the row for the next scan.
    PressKey(Qt::Key_Tab);
    ExpectReadyForNextScan();
    ExpectNoMessages();
}

// Typed into the new row and left by a navigation key or button instead of
// Enter: what the grid shows is booked, as Enter would book it.
TEST_F(EditorKeys, LeavingATypedRowBooksIt) {
    struct Way {
        const char* name;
        std::function<void(frmAddBox&)> leave;
    };
    const Way ways[] = {
        {"Down", [](frmAddBox&) { PressKey(Qt::Key_Down); }},
        {"Up", [](frmAddBox&) { PressKey(Qt::Key_Up); }},
        {"Home", [](frmAddBox&) { PressKey(Qt::Key_Home); }},
        {"End", [](frmAddBox&) { PressKey(Qt::Key_End); }},
        {"Page Up", [](frmAddBox&) { PressKey(Qt::Key_PageUp); }},
        {"Page Down", [](frmAddBox&) { PressKey(Qt::Key_PageDown); }},
        {"Ctrl+Up", [](frmAddBox&) { PressKey(Qt::Key_Up, Qt::ControlModifier); }},
        {"first button", [](frmAddBox& e) { QTest::mouseClick(e.cmdFirst, Qt::LeftButton); }},
        {"previous button", [](frmAddBox& e) { QTest::mouseClick(e.cmdPrevious, Qt::LeftButton); }},
        {"next button", [](frmAddBox& e) { QTest::mouseClick(e.cmdNext, Qt::LeftButton); }},
        {"last button", [](frmAddBox& e) { QTest::mouseClick(e.cmdLast, Qt::LeftButton); }},
    };
    Open(2);  // 31 devices
    int serial = 100001;
    int count = 31;
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        const QString s = QString::number(serial++);
        Type(s);
        w.leave(*editor);
        EXPECT_EQ(BoxOf(s), QStringLiteral("2"));
        EXPECT_EQ(editor->lblCountVal->text(), QString::number(++count));
        EXPECT_TRUE(ListTexts(*editor).contains(s));
        ExpectReadyForNextScan();
        ExpectGridShowsTheList();
        ExpectNoMessages();
    }
}

// Right after a scan the new empty row is pending: the first navigation gives
// it up without a word and moves.
TEST_F(EditorKeys, NavigationFromTheEmptyRowGivesItUpAndMoves) {
    struct Way {
        const char* name;
        std::function<void(frmAddBox&)> move;
        int row;  // of 32 booked rows
    };
    const Way ways[] = {
        {"Home", [](frmAddBox&) { PressKey(Qt::Key_Home); }, 0},
        {"Ctrl+Up", [](frmAddBox&) { PressKey(Qt::Key_Up, Qt::ControlModifier); }, 0},
        {"End", [](frmAddBox&) { PressKey(Qt::Key_End); }, 31},
        {"Down", [](frmAddBox&) { PressKey(Qt::Key_Down); }, 31},
        {"first button", [](frmAddBox& e) { QTest::mouseClick(e.cmdFirst, Qt::LeftButton); }, 0},
        {"previous button", [](frmAddBox& e) { QTest::mouseClick(e.cmdPrevious, Qt::LeftButton); },
         30},
        {"last button", [](frmAddBox& e) { QTest::mouseClick(e.cmdLast, Qt::LeftButton); }, 31},
    };
    Open(3);  // 32 devices
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        PressKey(Qt::Key_Return);  // a fresh empty row, as after a scan
        ASSERT_EQ(ListTexts(*editor).size(), 33);
        w.move(*editor);
        EXPECT_EQ(ListTexts(*editor).size(), 32);
        EXPECT_EQ(editor->PrimaryRS()->CurrentIndex(), w.row);
        ExpectGridShowsTheList();
        EXPECT_TRUE(editor->cbtAdd->isEnabled());
        ExpectNoMessages();
    }
}

// Every key a worker may press, in sequences from the pending row (empty and
// typed) and from a booked row: nothing crashes, the grid always shows the
// list, no English text, and a scan afterwards still books.
TEST_F(EditorKeys, KeySequencesNeverBreakTheEditor) {
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    const Key keys[] = {
        {Qt::Key_Tab, {}},
        {Qt::Key_Backtab, Qt::ShiftModifier},
        {Qt::Key_Down, {}},
        {Qt::Key_Up, {}},
        {Qt::Key_Left, {}},
        {Qt::Key_Right, {}},
        {Qt::Key_Home, {}},
        {Qt::Key_End, {}},
        {Qt::Key_PageUp, {}},
        {Qt::Key_PageDown, {}},
        {Qt::Key_Escape, {}},
        {Qt::Key_Return, {}},
        {Qt::Key_Down, Qt::ControlModifier},
    };
    enum class Start { EmptyRow, TypedRow, BookedRow };
    const Start starts[] = {Start::EmptyRow, Start::TypedRow, Start::BookedRow};
    // A typed serial number is booked by the first key that ends the entry;
    // Escape before it takes the typing back; Left and Right only move the caret.
    const auto typingKept = [](const Key& a, const Key& b) {
        for (const Key& k : {a, b}) {
            if (k.key == Qt::Key_Left || k.key == Qt::Key_Right) {
                continue;
            }
            return k.key != Qt::Key_Escape;
        }
        return true;  // still in the row: the next Enter books it
    };
    Open(8);
    int serial = 100001;
    QStringList booked;
    QStringList dropped;
    for (const Start start : starts) {
        for (const Key& first : keys) {
            for (const Key& second : keys) {
                SCOPED_TRACE(testing::Message() << "start " << static_cast<int>(start) << ", keys "
                                                << first.key << " " << second.key);
                QTest::mouseClick(editor->cbtAdd, Qt::LeftButton);  // back to a fresh row
                if (!editor->cbtAdd->isEnabled()) {
                    PressKey(Qt::Key_Return);
                }
                ExpectReadyForNextScan();
                if (start == Start::TypedRow) {
                    const QString s = QString::number(serial++);
                    Type(s);
                    (typingKept(first, second) ? booked : dropped) << s;
                } else if (start == Start::BookedRow) {
                    QTest::mouseClick(editor->cmdFirst, Qt::LeftButton);
                }
                // Whatever widget has the focus by now gets the keys.
                PressKey(first.key, first.mods);
                PressKey(second.key, second.mods);
                ExpectGridShowsTheList();
                for (const QString& m : dialogs->MessageTexts()) {
                    EXPECT_FALSE(m.contains(QLatin1String("cancelled"))) << m.toStdString();
                }
                dialogs->Clear();
            }
        }
    }
    for (const QString& s : booked) {
        EXPECT_EQ(BoxOf(s), QStringLiteral("8")) << s.toStdString();
    }
    for (const QString& s : dropped) {
        EXPECT_EQ(BoxOf(s), QString()) << s.toStdString();
    }
    editor->grdDataGrid->setFocus();
    PressKey(Qt::Key_Return);
    Scan(QStringLiteral("AB2000"));
    EXPECT_EQ(BoxOf(QStringLiteral("AB2000")), QStringLiteral("8"));
}

// The real message boxes, and keys delivered through the window as the
// platform delivers them, inside a running event loop: a message box shown
// while the window looks at a key (its key preview) runs an event loop of its
// own, in which the cell editor that the key is on its way to may be deleted.
struct EditorKeysRealDialogs : ::testing::Test {
    TestDb testDb;
    void SetUp() override {
        settings::Reload();
        TestDb::ResetToDemo();
        DbClass::Instance();
    }
};

TEST_F(EditorKeysRealDialogs, KeysThatShowAMessageFromTheCellEditor) {
    const QString before = TestDb::Checksum();
    QStringList shown;
    // Answers every message box the way a worker does: reads it, presses Enter.
    const WindowWatch<QMessageBox> answer(
        [&](QMessageBox& box) {
            if (box.windowTitle() != QStringLiteral("Pellix")) {
                return;
            }
            if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                shown << label->text();
            }
            QTest::keyClick(box.windowHandle(), Qt::Key_Return);
        },
        20);

    const Qt::Key leaving[] = {Qt::Key_Down, Qt::Key_Up,       Qt::Key_End,
                               Qt::Key_Home, Qt::Key_PageDown, Qt::Key_Tab};
    bool done = false;
    QTimer::singleShot(0, [&] {
        frmAddBox editor;
        editor.SetBoxID(8);
        ShowAndActivate(editor);
        for (const Qt::Key key : leaving) {
            SCOPED_TRACE(key);
            shown.clear();
            for (const QChar c : QStringLiteral("12345")) {  // no accepted format
                QTest::keyClick(editor.windowHandle(), c.toLatin1());
            }
            QTest::keyClick(editor.windowHandle(), key);
            // The message is answered: the window system hands the editor the
            // activation back (the offscreen platform has nobody who does).
            QApplication::setActiveWindow(&editor);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&editor));
            EXPECT_EQ(shown, QStringList{QStringLiteral("Ungültiges Seriennummernformat")});
            EXPECT_EQ(ListTexts(editor), QStringList{QStringLiteral("<new>")});
            EXPECT_TRUE(FocusInGrid(editor));
        }
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    EXPECT_EQ(TestDb::Checksum(), before);
}

// After every command and every message, the focus is back where the next
// scan goes: a scan with blanks in it, ended by Enter, is booked as a new row,
// and nothing else changes in the box. A blank that reaches a focused button
// would press it ("Eintrag Löschen" once per blank).
TEST_F(EditorKeys, EveryCommandLeavesTheKeysToTheNextScan) {
    struct Case {
        const char* name;
        std::function<void(EditorKeys&)> command;
        QStringList inBoxAfter;  // before the scan
    };
    const auto clickRow = [](EditorKeys& t, int row) {
        ui::RecordsetGrid* grid = t.editor->grdDataGrid;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
    };
    const Case cases[] = {
        {"Eintrag Löschen on a booked row",
         [&](EditorKeys& t) {
             clickRow(t, 0);
             QTest::mouseClick(t.editor->cbtDelete, Qt::LeftButton);
         },
         {"100002"}},
        {"Eintrag Löschen on the new row",
         [&](EditorKeys& t) {
             clickRow(t, 2);
             QTest::mouseClick(t.editor->cbtDelete, Qt::LeftButton);
         },
         {"100001", "100002"}},
        {"Eintrag hinzufügen",
         [&](EditorKeys& t) {
             clickRow(t, 0);  // gives the empty row up, which enables the button
             QTest::mouseClick(t.editor->cbtAdd, Qt::LeftButton);
         },
         {"100001", "100002"}},
        {"Von - Bis Eingabe",
         [](EditorKeys& t) {
             t.dialogs->inputs = {QStringLiteral("100003"), QStringLiteral("100004")};
             QTest::mouseClick(t.editor->cbtAddSequenz, Qt::LeftButton);
         },
         {"100001", "100002", "100003", "100004"}},
        {"Von - Bis Eingabe, stopped",
         [](EditorKeys& t) {
             t.dialogs->inputs = {QStringLiteral("200002"), QStringLiteral("200005")};
             QTest::mouseClick(t.editor->cbtAddSequenz, Qt::LeftButton);
         },
         {"100001", "100002", "200002", "200003"}},
        {"Etikett drucken",
         [](EditorKeys& t) {
             PreviewCatcher catcher;
             QTest::mouseClick(t.editor->cbtPrintLabel, Qt::LeftButton);
             EXPECT_EQ(catcher.seen.size(), 1u);
             // The preview hands the activation back to the editor.
             EXPECT_TRUE(QTest::qWaitForWindowActive(t.editor.get()));
         },
         {"100001", "100002"}},
        {"a message", [](EditorKeys&) { Scan(QStringLiteral("TEST")); }, {"100001", "100002"}},
    };
    const QString scan = QStringLiteral("75878  100000999");  // registered on the spot
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDb::ResetToDemo();
        Open(8);
        Scan(QStringLiteral("100001"));
        Scan(QStringLiteral("100002"));
        c.command(*this);
        QStringList inBox = InBox(8);
        EXPECT_EQ(inBox, c.inBoxAfter);
        const int messages = static_cast<int>(dialogs->messages.size());

        Scan(scan);
        inBox << scan;
        inBox.sort();
        EXPECT_EQ(InBox(8), inBox);
        EXPECT_EQ(static_cast<int>(dialogs->messages.size()), messages)
            << dialogs->MessageTexts().join(u'|').toStdString();
        EXPECT_EQ(editor->lblCountVal->text(), QString::number(inBox.size()));
        QStringList shown = ListTexts(*editor);
        shown.removeAll(QStringLiteral("<new>"));
        shown.sort();
        EXPECT_EQ(shown, inBox);
        ExpectReadyForNextScan();
        editor.reset();
        dialogs->Clear();
    }
}

}  // namespace
