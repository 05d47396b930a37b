// The box editor on a worker's desktop: an X server with a window manager, the
// real message and input boxes, keys typed through the X server as a scanner
// types them. Under a window manager a window can be activated twice, and the
// active window is briefly none while one dialog gives way to the next.
#include "PackingTestSupport.h"

#include "support/Desktop.h"
#include "support/WindowWatch.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

using namespace packing_test;

namespace {

const QString kOpenerTitle = QStringLiteral("Pellix Hauptfenster");

struct EditorOnDesktop : ::testing::Test {
    TestDb testDb;
    QWidget mainWindow;  // the opener, away from the screen's middle

    void SetUp() override {
        settings::Reload();
        TestDb::ResetToDemo();
        DbClass::Instance();
        mainWindow.setWindowTitle(kOpenerTitle);
        mainWindow.setGeometry(60, 60, 700, 560);
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    }
};

// "Kiste ändern" with a number no box has: one message, however often the
// window manager activates the editor on its way.
TEST_F(EditorOnDesktop, AnUnknownBoxIsToldOnce) {
    int told = 0;
    const WindowWatch<QMessageBox> answer(  // the worker reads each message and presses OK
        [&](QMessageBox& box) {
            ++told;
            EXPECT_EQ(box.text(), QStringLiteral("Kistennummer unbekannt"));
            QTimer::singleShot(300, &box, [&box] { box.accept(); });
        },
        20);
    desktop::Worker worker([] {
        const desktop::Window opener = desktop::WaitForWindow(kOpenerTitle);
        const desktop::Window input =
            desktop::WaitForWindow(QStringLiteral("Kistennummerneingabe"));
        EXPECT_TRUE(desktop::Over(input, opener));
        desktop::Type(QStringLiteral("B0000000099\n"));
    });
    ChangeBoxCommand(&mainWindow);
    EXPECT_TRUE(worker.Finish());
    QTest::qWait(1500);  // a second activation would have come by now
    EXPECT_EQ(told, 1);
}

// "Von - Bis Eingabe" as a worker goes through it: both input boxes open over
// the editor and take a value ended by Tab, a leading Tab loses nothing, the
// message of the stopped range opens over the editor, the list then shows
// what was booked, and the next scan goes into a row of its own.
TEST_F(EditorOnDesktop, RangeDialogsOpenOverTheEditorAndTakeTab) {
    frmAddBox editor(&mainWindow);
    editor.SetBoxID(8);
    editor.move(700, 400);  // away from the opener, so that "over" tells which
    ShowAndActivate(editor);
    const QPoint button = editor.cbtAddSequenz->mapToGlobal(editor.cbtAddSequenz->rect().center());

    desktop::Worker worker([button] {
        const desktop::Window window = desktop::WaitForWindow(QStringLiteral("Kisten Editor"));
        desktop::Click(button);
        const desktop::Window first = desktop::WaitForWindow(QStringLiteral("Anfangswert"));
        EXPECT_TRUE(desktop::Over(first, window));
        desktop::Type(QStringLiteral("200001\t"));
        const desktop::Window second = desktop::WaitForWindow(QStringLiteral("Endwert"));
        EXPECT_TRUE(desktop::Over(second, window));
        desktop::Type(QStringLiteral("\t200005\t"));
        // The range stops at 200004, which is not recorded.
        const desktop::Window message = desktop::WaitForWindow(QStringLiteral("Pellix"));
        EXPECT_TRUE(desktop::Over(message, window));
        desktop::Type(QStringLiteral("\n"));
    });
    ASSERT_TRUE(worker.Finish());
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.cbtAddSequenz->isEnabled(); }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));

    EXPECT_EQ(ListTexts(editor), (QStringList{"200001", "200002", "200003"}));
    EXPECT_EQ(editor.lblCountVal->text(), QStringLiteral("3"));
    EXPECT_TRUE(FocusInGrid(editor));

    desktop::Worker scanner([] { desktop::Type(QStringLiteral("75878  100000999\n")); });
    ASSERT_TRUE(scanner.Finish());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return editor.lblCountVal->text() == QStringLiteral("4"); }, 10000));
    EXPECT_EQ(testDb.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE BoxID = 8")),
              QStringLiteral("4"));
    EXPECT_TRUE(ListTexts(editor).contains(QStringLiteral("75878  100000999")));
}

}  // namespace
