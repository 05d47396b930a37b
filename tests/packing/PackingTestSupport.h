#pragma once
// Helpers for the box editor's tests: real key events to the focused widget,
// the list as the grid shows it.

#include "db/DbClass.h"
#include "packing/frmAddBox.h"
#include "platform/ado/Recordset.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "platform/ui/RecordsetGrid.h"
#include "support/Keys.h"
#include "support/SettingsFile.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace packing_test {

using keys::PressKey;
using keys::Scan;
using keys::Type;

// Serial numbers of the list's rows, the pending row shown as "<new>".
inline QStringList ListTexts(const frmAddBox& editor) {
    QStringList texts;
    ado::Recordset* rs = editor.PrimaryRS();
    if (!rs || rs->State() != ado::adStateOpen) {
        return texts;
    }
    const int field = rs->FieldIndex(QStringLiteral("SerialNumber"));
    for (int row = 0; row < rs->RecordCount(); ++row) {
        texts << (rs->IsPendingRow(row) && rs->ValueAt(row, field).ToText().isEmpty()
                      ? QStringLiteral("<new>")
                      : rs->ValueAt(row, field).ToText());
    }
    return texts;
}

// The serial numbers booked into `box`, as the database holds them, in order.
inline QStringList SerialsInBox(TestDb& db, Long box) {
    QStringList serials;
    for (const TestDb::Row& r :
         db.Rows(QStringLiteral("SELECT s.SerialNumber FROM device_box b JOIN "
                                "device_serialnumber s ON s.DeviceID = b.DevID WHERE "
                                "b.BoxID = ? ORDER BY s.SerialNumber"),
                 {box})) {
        serials << r.at(0);
    }
    return serials;
}

// Shows the editor as the opener does and waits until it is the active window.
inline void ShowAndActivate(frmAddBox& editor) {
    editor.show();
    QApplication::setActiveWindow(&editor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
}

// True when the focus is in the grid (the grid itself or its cell editor).
inline bool FocusInGrid(const frmAddBox& editor) {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == editor.grdDataGrid || editor.grdDataGrid->isAncestorOf(focus));
}

// The editor on the demo data, with scripted message boxes.
struct EditorFixture : ::testing::Test {
    ui::ScopedScriptedDialogs dialogs;
    TestDb testDb;
    std::unique_ptr<frmAddBox> editor;

    void SetUp() override {
        settings::Reload();
        TestDb::ResetToDemo();
        DbClass::Instance();
    }
    void TearDown() override {
        editor.reset();
        EXPECT_EQ(DbClass::Instance().TransCount, 0);
    }
    void Open(Long box) {
        editor = std::make_unique<frmAddBox>();
        editor->SetBoxID(box);
        ShowAndActivate(*editor);
    }
    long long Count(const QString& sql, const TestDb::Params& params = {}) {
        return testDb.Scalar(sql, params).toLongLong();
    }
    QString BoxOf(const QString& serNr) {
        return testDb.Scalar(QStringLiteral("SELECT b.BoxID FROM device_box b JOIN "
                                            "device_serialnumber s ON s.DeviceID = b.DevID WHERE "
                                            "s.SerialNumber = ?"),
                             {serNr});
    }
    // After a scan: the focus in the grid, on a fresh empty row at the end.
    void ExpectReadyForNextScan() {
        EXPECT_TRUE(FocusInGrid(*editor));
        ado::Recordset* rs = editor->PrimaryRS();
        ASSERT_NE(rs, nullptr);
        const int last = static_cast<int>(rs->RecordCount()) - 1;
        EXPECT_EQ(ListTexts(*editor).value(last), QStringLiteral("<new>"));
        EXPECT_EQ(rs->CurrentIndex(), last);
        EXPECT_EQ(editor->grdDataGrid->currentIndex().row(), last);
        EXPECT_FALSE(editor->cbtAdd->isEnabled());
        EXPECT_FALSE(editor->cbtDelete->isEnabled());
    }
};

}  // namespace packing_test
