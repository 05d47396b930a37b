// The box list on a worker's desktop (X server and window manager): it opens
// over the window that opened it, and a scanned box number that begins with
// Tab goes into the list as the number alone would.
#include "boxlist/frmBoxList.h"
#include "db/DbClass.h"
#include "platform/settings/Settings.h"
#include "platform/ui/RecordsetGrid.h"
#include "support/Desktop.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(BoxListOnDesktop, OpensOverItsOpenerAndKeepsALeadingTab) {
    settings::Reload();
    TestDb::ResetToDemo();
    DbClass::Instance();
    QWidget opener;  // far from the screen's top left and its middle
    opener.setWindowTitle(QStringLiteral("Pellix Hauptfenster"));
    opener.setGeometry(760, 520, 460, 420);
    opener.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));

    int boxRows = 0;  // as the grids show them, while the window is open
    int serialRows = 0;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* list = qobject_cast<frmBoxList*>(top); list && list->isVisible()) {
                boxRows = list->grdDataGrid->model()->rowCount();
                serialRows =
                    list->grdSerNrList->model() ? list->grdSerNrList->model()->rowCount() : 0;
            }
        }
    });
    look.start();
    desktop::Worker worker([] {
        const desktop::Window main = desktop::WaitForWindow(QStringLiteral("Pellix Hauptfenster"));
        const desktop::Window list = desktop::WaitForWindow(QStringLiteral("Seriennummern Liste"));
        EXPECT_TRUE(desktop::Over(list, main));
        desktop::Type(QStringLiteral("\tB0000000007\n"));  // box 7 holds one device
        QThread::msleep(1500);
        desktop::Xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    });
    ShowBoxList(&opener);
    EXPECT_TRUE(worker.Finish());
    EXPECT_EQ(boxRows, 2);  // the box and the new entry waiting for the next
    EXPECT_EQ(serialRows, 1);
}

}  // namespace
