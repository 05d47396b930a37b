// Start-up and the main window.
#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "shell/SubMain.h"
#include "shell/frmMain.h"
#include "support/TmpBase.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

TEST(MainWindow, LayoutCaptionsAndTabOrder) {
    ui::ScopedScriptedDialogs dialogs;
    dialogs->SetMousePointer(ui::PointerHourglass);  // as an update check may leave it
    ASSERT_TRUE(SubMain::Main());
    frmMain* w = SubMain::MainWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Pellix v2.1.0"));
    EXPECT_EQ(w->size(), QSize(274, 366));  // 4110 x 5490 twips: 4650 and one step for "Verlauf"
    EXPECT_EQ(dialogs->MousePointer(), ui::PointerArrow);

    struct Expect {
        QPushButton* button;
        const char* caption;
        QRect windowGeometry;  // in the window's client area
    };
    const Expect expected[] = {
        {w->btnAddBox, "Neue Kiste anlegen", QRect(80, 64, 113, 33)},
        {w->cbtEditBox, "Kiste ändern", QRect(80, 120, 113, 33)},
        {w->cbtSerList, "Seriennummern generieren", QRect(80, 176, 113, 33)},
        {w->cbtSearchSerNr, "Seriennummer suchen", QRect(80, 232, 113, 33)},
        {w->cbtHistory, "Verlauf", QRect(80, 288, 113, 33)},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(e.button->text(), QString::fromUtf8(e.caption));
        const QPoint topLeft = e.button->mapTo(w, QPoint(0, 0));
        EXPECT_EQ(QRect(topLeft, e.button->size()), e.windowGeometry) << e.caption;
    }
    EXPECT_EQ(w->famBox->title(), QStringLiteral("Arbeitsschritte"));
    EXPECT_EQ(w->famBox->geometry(), QRect(40, 24, 193, 321));
    EXPECT_EQ(w->cbtSerList->parentWidget(), w->famBox);
    EXPECT_EQ(w->btnAddBox->parentWidget(), w);

    // Tab order follows the work steps.
    w->btnAddBox->setFocus();
    QWidget* order[] = {w->cbtEditBox, w->cbtSerList, w->cbtSearchSerNr, w->cbtHistory};
    QWidget* current = w->btnAddBox;
    for (QWidget* next : order) {
        EXPECT_EQ(current->nextInFocusChain(), next);
        current = next;
    }
    w->grab().save(TmpBase() + QStringLiteral("/main.png"));

    // Starting and closing without a command touches no database.
    w->close();
    EXPECT_FALSE(DbClass::HasInstance());
    SubMain::End();
    EXPECT_FALSE(DbClass::HasInstance());
    EXPECT_TRUE(dialogs->messages.empty());
}

#ifdef Q_OS_LINUX
// What the program holds in memory (the connection strings with the
// passwords) never lands in a core file.
TEST(Start, CoreDumpsAreOff) {
    SubMain::DisableCoreDumps();
    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
    EXPECT_EQ(core.rlim_max, 0u);
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}
#endif
