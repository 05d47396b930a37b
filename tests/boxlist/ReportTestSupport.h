#pragma once
// What the report tests share: the box list window over the private database,
// settings with the footer texts, boxes made to measure, and what a report's
// pages show.

#include "boxlist/frmBoxList.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/report/Layout.h"
#include "platform/report/ReportPreview.h"
#include "platform/settings/Settings.h"
#include "platform/ui/RecordsetGrid.h"
#include "support/ErpShare.h"
#include "support/HostProgram.h"
#include "support/Keys.h"
#include "support/PreviewCatcher.h"
#include "support/SettingsFile.h"
#include "support/TestDb.h"
#include "support/TmpBase.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace reporttest {

using keys::Scan;

inline const QString kCompanyFooter = QStringLiteral(
    "Muster Elektronik GmbH\nIndustriestraße 5\n12345 Musterstadt\nTel. 01234 5678-0\n"
    "Fax 01234 5678-99\nwww.muster-elektronik.test");
inline const QString kFaxFooter = QStringLiteral(
    "Muster Elektronik GmbH, Industriestraße 5, 12345 Musterstadt, Fax 01234 5678-99");

// The text of every placed text item of a page, in placing order.
inline QStringList Texts(const report::Page& page) {
    QStringList texts;
    for (const auto& item : page.items) {
        if (item.kind == report::ItemKind::Text) {
            texts << item.text;
        }
    }
    return texts;
}

// Detail rows of a page: the three cells of each, top to bottom.
inline std::vector<QStringList> DetailRows(const report::Page& page) {
    std::vector<QStringList> rows;
    for (const auto* a : page.Items(QStringLiteral("Text2"))) {
        QStringList row{a->text};
        for (const char* other : {"Text3", "Text6"}) {
            for (const auto* b : page.Items(QString::fromLatin1(other))) {
                if (b->record == a->record && b->group == a->group) {
                    row << b->text;
                }
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// The box list window on an empty database, with settings of its own: the
// server's, with the ERP share's mount point of this test.
struct BoxListWindow : ::testing::Test {
    ui::ScopedScriptedDialogs dialogs;
    TestDb testDb;
    QTemporaryDir tmp{TmpBase() + QStringLiteral("/case-XXXXXX")};
    std::optional<ScopedSettingsFile> settingsFile;
    std::unique_ptr<frmBoxList> w;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        ResetDatabase();
        ASSERT_TRUE(QDir().mkpath(Share() + QStringLiteral("/SNC/DAT")));
        UseMountPoint(Share());
        w = std::make_unique<frmBoxList>();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    void TearDown() override {
        w.reset();
        settingsFile.reset();
    }
    virtual void ResetDatabase() { TestDb::ResetToEmpty(); }
    // Lines the settings end with.
    virtual QByteArray MoreSettings() const { return {}; }

    QString Share() const { return tmp.filePath(QStringLiteral("share")); }

    // The settings with the share served from `mount`.
    void UseMountPoint(const QString& mount) {
        settingsFile.reset();
        settingsFile.emplace(
            EditedSettings(ServerSettings(), [&](QSettings& ini) { UseErpShare(ini, mount); }) +
            MoreSettings());
    }
};

// The same with the footer texts.
struct ReportWindow : BoxListWindow {
    // Written as an installation writes them by hand: quoted, lines apart by \n.
    QByteArray MoreSettings() const override {
        auto quoted = [](QString text) {
            return QLatin1Char('"') + text.replace(QLatin1Char('\n'), QLatin1String("\\n")) +
                   QLatin1Char('"');
        };
        return ("\n[Report]\nCompanyFooter=" + quoted(kCompanyFooter) +
                "\nFaxFooter=" + quoted(kFaxFooter) + "\n")
            .toUtf8();
    }

    // A box whose devices carry the given serial numbers (one each), all
    // recorded at one time, with production-order numbers per device.
    int Box(const QString& boxSNr, const QStringList& serials,
            const QStringList& orders = QStringList()) {
        testDb.Exec(QStringLiteral("INSERT INTO box (BoxSNr) VALUES (?)"), {boxSNr});
        const int box = testDb.Scalar(QStringLiteral("SELECT MAX(BoxID) FROM box")).toInt();
        for (const QString& serNr : serials) {
            testDb.Exec(QStringLiteral("INSERT INTO device (ValidFlag) VALUES (1)"));
            const int dev = testDb.Scalar(QStringLiteral("SELECT MAX(ID) FROM device")).toInt();
            testDb.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (?, ?)"),
                        {box, dev});
            testDb.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber, "
                                       "CreationDate) VALUES (?, ?, '2024-05-02 08:00:00')"),
                        {dev, serNr});
            for (const QString& order : orders) {
                testDb.Exec(QStringLiteral("INSERT INTO device_productionordernumber (DeviceID, "
                                           "ProductionOrderNumber, CreationDate) VALUES (?, ?, "
                                           "'2024-05-02 08:00:00')"),
                            {dev, order});
            }
        }
        return box;
    }

    // The ERP copy knows `serials` on an order of article `article`.
    void ErpArticle(int orderId, const QString& article, const QStringList& serials) {
        TestDb::AdminExec(QStringLiteral("INSERT INTO sagecl_quadrel.utProductionOrders (ID, "
                                         "Artikelnummer) VALUES (?, ?)"),
                          {orderId, article});
        for (const QString& serNr : serials) {
            TestDb::AdminExec(QStringLiteral("INSERT INTO sagecl_quadrel."
                                             "utProductionOrders_Serialnumbers (PRO_ID, "
                                             "Seriennummer) VALUES (?, ?)"),
                              {orderId, serNr});
        }
    }

    // What a person sees of the window, and where the box list stands.
    struct WindowState {
        std::vector<QString> entries;
        int current = 0;
        int editMode = 0;
        std::vector<std::pair<QString, QString>> serialGrid;
        bool addEnabled = false;
        bool deleteEnabled = false;
        bool operator==(const WindowState&) const = default;
    };
    WindowState State() {
        WindowState s;
        ado::Recordset& boxes = w->adoPrimaryRS();
        for (int r = 0; r < boxes.RecordCount(); ++r) {
            s.entries.push_back(boxes.ValueAt(r, 0).ToText());
        }
        s.current = boxes.CurrentIndex();
        s.editMode = boxes.EditMode();
        if (const QAbstractItemModel* m = w->grdSerNrList->model(); m && w->grdSerNrList->Bound()) {
            for (int r = 0; r < m->rowCount(); ++r) {
                s.serialGrid.emplace_back(m->index(r, 0).data().toString(),
                                          m->index(r, 1).data().toString());
            }
        }
        s.addEnabled = w->cmdAdd->isEnabled();
        s.deleteEnabled = w->cmdDelete->isEnabled();
        return s;
    }
};

}  // namespace reporttest
