// The box list window and its two files, on the real widgets against the
// private database.
#include "ReportTestSupport.h"

#include "boxlist/frmBoxList.h"
#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "platform/ui/RecordsetGrid.h"
#include "platform/ui/Twips.h"
#include "support/ErpShare.h"
#include "support/Keys.h"
#include "support/SettingsFile.h"
#include "support/TestDb.h"
#include "support/TestFiles.h"
#include "support/TmpBase.h"
#include "winhelpers/Misc.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <algorithm>
#include <csignal>
#include <optional>
#include <set>

namespace {

using keys::Scan;
using keys::Type;  // keys without Enter: the box number stays in the cell as typed

using Serials = std::vector<std::pair<QString, QString>>;  // serial number, record time

#ifdef _WIN32
// Windows has no file size limit of a process: the disk-full cases are the
// Linux run's (the full disk is the same QSaveFile error on both).
using rlim_t = unsigned long long;
struct ScopedFileSizeLimit {
    explicit ScopedFileSizeLimit(rlim_t) { ADD_FAILURE() << "no file size limit on Windows"; }
};
#else
// Files on the disk stop growing beyond `bytes` (a full disk as the write
// sees it, also for root); the signal that would end the process is ignored.
class ScopedFileSizeLimit {
  public:
    // The signal is ignored before the limit drops; otherwise a write past the limit would end the
    // test process with SIGXFSZ instead of failing with an error the window can report.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from the old values keeps the hard limit. Only the soft limit is lowered, so
        // the destructor may raise it again without special rights.
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse: the limit goes up while the signal is still ignored, and only then does
    // the former handler return.
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

  private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};
#endif

struct BoxList : reporttest::BoxListWindow {
    QString computer = Misc::GetLocalComputerName();

    QString KhkPath() const {
        return Share() + QStringLiteral("/SNC/DAT/0") + computer + QStringLiteral("_SNR.txt");
    }

    // A box with its devices, each with its serial numbers.
    void Box(const QString& boxSNr, const std::vector<Serials>& devices) {
        // An outer element is a device, an inner one a serial number with its time. {{{"OLD-1",
        // t1}, {"NEW-1", t2}}, {{"A-2", t3}}} gives two devices, the first with two records; {}
        // gives a box without devices.
        testDb.Exec(QStringLiteral("INSERT INTO box (BoxSNr) VALUES (?)"), {boxSNr});
        // The new key is read back as the highest one. This holds as long as keys grow and nothing
        // else inserts boxes meanwhile; the same goes for the device below.
        const int box = testDb.Scalar(QStringLiteral("SELECT MAX(BoxID) FROM box")).toInt();
        for (const Serials& serials : devices) {
            testDb.Exec(QStringLiteral("INSERT INTO device (ValidFlag) VALUES (1)"));
            const int dev = testDb.Scalar(QStringLiteral("SELECT MAX(ID) FROM device")).toInt();
            testDb.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (?, ?)"),
                        {box, dev});
            // Several records for one device are how a test sets up an older and a newer serial
            // number.
            for (const auto& [serNr, when] : serials) {
                testDb.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, "
                                           "SerialNumber, CreationDate) VALUES (?, ?, ?)"),
                            {dev, serNr, when});
            }
        }
    }

    void ClickBoxRow(int row) {
        QHeaderView* header = w->grdDataGrid->verticalHeader();
        // The y value is the middle of the row in viewport coordinates: a row starting at 40 and
        // 20 high is clicked at 50. An x of 5 stays within the first column.
        const QPoint p(5, header->sectionViewportPosition(row) + header->sectionSize(row) / 2);
        QTest::mouseClick(w->grdDataGrid->viewport(), Qt::LeftButton, {}, p);
    }

    // A click with the mouse, which also takes the focus as a worker's does.
    static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The box numbers the box grid shows, row by row, as the view lays them out.
    std::vector<QString> BoxGridShows() {
        std::vector<QString> shown;
        const QAbstractItemModel* m = w->grdDataGrid->model();
        // Counts the rows of the view's header and skips hidden ones, so comparing the result with
        // BoxEntries shows whether the grid and the list behind it have drifted apart.
        for (int r = 0; r < w->grdDataGrid->verticalHeader()->count(); ++r) {
            if (!w->grdDataGrid->isRowHidden(r)) {
                shown.push_back(m->index(r, 0).data().toString());
            }
        }
        return shown;
    }

    // The recordset belongs to the window, so it is fetched through the window on each use and not
    // kept by the tests.
    ado::Recordset& Boxes() { return w->adoPrimaryRS(); }
    std::vector<QString> BoxEntries() {
        // Includes the new entry that waits for the next scan, which shows up as an empty string
        // at the end: after one scan the result is {"B0000000001", ""}.
        std::vector<QString> entries;
        for (int r = 0; r < Boxes().RecordCount(); ++r) {
            entries.push_back(Boxes().ValueAt(r, 0).ToText());
        }
        return entries;
    }
    // Box number and serial number of every row of the serial grid, in order.
    std::vector<std::pair<QString, QString>> SerialGrid() {
        std::vector<std::pair<QString, QString>> rows;
        const QAbstractItemModel* m = w->grdSerNrList->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            rows.emplace_back(m->index(r, 0).data().toString(), m->index(r, 1).data().toString());
        }
        return rows;
    }
    // The two columns of the serial-number list as the files must write them.
    QByteArray ListBytes(bool withBox) {
        // Built from what the serial grid shows, so a comparison also proves that the file keeps
        // the grid's order, without the test fixing what that order is. A row B1 and S-1 becomes
        // "B1;S-1\r\n" with the box and "S-1\r\n" without. The CSV header line is not included;
        // callers put it in front.
        QByteArray bytes;
        for (const auto& [box, serNr] : SerialGrid()) {
            bytes += (withBox ? box.toLatin1() + ';' : QByteArray()) + serNr.toLatin1() + "\r\n";
        }
        return bytes;
    }
    // The box list's new empty entry is current and has the focus.
    void ExpectNewEntryWaiting() {
        // Guards the call of back() below, which needs at least one entry. It leaves only this
        // helper, so the calling test continues.
        ASSERT_GT(Boxes().RecordCount(), 0);
        EXPECT_EQ(Boxes().CurrentIndex(), Boxes().RecordCount() - 1);
        // Being last is not enough: the entry must still be in the state of being added, not yet
        // stored.
        EXPECT_EQ(Boxes().EditMode(), ado::adEditAdd);
        EXPECT_EQ(BoxEntries().back(), QString());
        EXPECT_EQ(w->grdDataGrid->CurrentRow(), Boxes().RecordCount() - 1);
        // The window's focus: where its keys go while it is active.
        EXPECT_EQ(w->focusWidget(), w->grdDataGrid);
    }
};

// Expected when the boxes in the list yield no serial number at all, whether they are unknown or
// known but without devices.
const QString kUnknown = QStringLiteral("Kistennummer unbekannt");
// The text begins with a blank, and the tests compare it whole.
const QString kNothingWritten =
    QStringLiteral(" FEHLER beim schreiben der Datei. Es wurden keine Seriennummern geschrieben");
// Expected from both file commands after a failed refresh of the list. It differs from the message
// for an empty list, because here the contents are not known and an existing file must stay.
const QString kListUnread = QStringLiteral(
    "Die Liste der Seriennummern konnte nicht aus der Datenbank gelesen werden. Es wurde keine "
    "Datei geschrieben, eine vorhandene Datei bleibt unverändert. Bitte die Verbindung zur "
    "Datenbank prüfen, eine Kistennummer erneut mit Enter bestätigen und den Befehl "
    "wiederholen.");

TEST_F(BoxList, OpensWithOneEmptyEntryAndNoSerialNumbers) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Seriennummern Liste"));
    // At 96 dpi a pixel is 15 twips: 4830 / 15 = 322 and 6900 / 15 = 460.
    EXPECT_EQ(w->size(), QSize(322, 460));  // 4830 x 6900 twips
    // A null caption marks a control without button text, here the two grids. The order of the
    // array is data too: it is the tab order checked further down.
    struct Control {
        QWidget* widget;
        const char* caption;
        QRect geometry;
    };
    const Control controls[] = {
        {w->grdDataGrid, nullptr, QRect(32, 16, 153, 209)},
        {w->cbtMkKHKFile, "KHK Datei erstellen", QRect(32, 392, 113, 25)},
        {w->grdSerNrList, nullptr, QRect(32, 240, 249, 137)},
        {w->cmdAdd, "Eintrag hinzufügen", QRect(200, 16, 105, 36)},
        {w->cmdDelete, "Eintrag löschen", QRect(200, 64, 105, 36)},
        {w->cbtSerNrReportKelvo, "Kelvo Bericht", QRect(168, 392, 113, 25)},
        {w->cbtMkCVSFile, "CVS Datei erstellen", QRect(32, 424, 113, 25)},
        {w->cbtSerNrReportStandart, "Standart Bericht", QRect(168, 424, 113, 25)},
    };
    for (const Control& c : controls) {
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->objectName().toStdString();
        if (c.caption) {
            // The cast holds because only the push buttons carry a caption. The captions are
            // decoded as UTF-8 for the umlauts.
            EXPECT_EQ(static_cast<QPushButton*>(c.widget)->text(), QString::fromUtf8(c.caption));
        }
    }
    // Tab order as listed (the grids' own parts sit between them in the chain).
    for (std::size_t i = 0; i + 1 < std::size(controls); ++i) {
        QWidget* next = controls[i].widget->nextInFocusChain();
        // Skips widgets that are not in the table. The focus chain is a ring that holds the listed
        // controls, so the walk ends at one of them; eight controls give seven neighbouring pairs
        // to compare.
        while (std::none_of(std::begin(controls), std::end(controls),
                            [next](const Control& c) { return c.widget == next; })) {
            next = next->nextInFocusChain();
        }
        EXPECT_EQ(next, controls[i + 1].widget) << i;
    }
    const QAbstractItemModel* boxModel = w->grdDataGrid->model();
    EXPECT_EQ(boxModel->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Kiste"));
    EXPECT_EQ(w->grdSerNrList->model()->headerData(1, Qt::Horizontal).toString(),
              QStringLiteral("Seriennummer"));
    EXPECT_EQ(w->grdDataGrid->font().family(), ui::ClassicFont(8.25).family());
    EXPECT_EQ(w->grdDataGrid->font().pointSizeF(), 8.25);

    // One entry with an empty number, not an empty list.
    EXPECT_EQ(BoxEntries(), std::vector<QString>{QString()});
    ExpectNewEntryWaiting();
    // No list is bound yet, which is a different state from a bound list with no rows, as the test
    // of unknown boxes expects after its scans.
    EXPECT_EQ(w->grdSerNrList->Bound(), nullptr);
    EXPECT_FALSE(w->cmdAdd->isEnabled());
    EXPECT_FALSE(w->cmdDelete->isEnabled());
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(BoxList, ScannedBoxesListTheLatestSerialNumberOfEachDevice) {
    // The first device has two records, and only the later one, NEW-1, may appear. The third box
    // exists but is never scanned, so its serial number must stay out of the grid.
    Box(QStringLiteral("B0000000001"),
        {{{"OLD-1", "2024-01-01 08:00:00"}, {"NEW-1", "2024-03-01 08:00:00"}},
         {{"A-2", "2024-01-02 08:00:00"}}});
    Box(QStringLiteral("B0000000002"), {{{"B-1", "2024-01-03 08:00:00"}}});
    Box(QStringLiteral("B0000000003"), {{{"NOT-CHOSEN", "2024-01-03 08:00:00"}}});

    Scan(QStringLiteral("B0000000001"));
    using Rows = std::set<std::pair<QString, QString>>;
    // Compared as a set, because the test does not lay down in which order the rows arrive.
    auto gridRows = [&] {
        const auto rows = SerialGrid();
        return Rows(rows.begin(), rows.end());
    };
    EXPECT_EQ(gridRows(), (Rows{{"B0000000001", "NEW-1"}, {"B0000000001", "A-2"}}));
    EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000001", ""}));
    ExpectNewEntryWaiting();
    EXPECT_FALSE(w->cmdAdd->isEnabled());

    // The scanner goes straight on with the next box, this one ended by Tab.
    Scan(QStringLiteral("B0000000002"), Qt::Key_Tab);
    EXPECT_EQ(gridRows(),
              (Rows{{"B0000000001", "NEW-1"}, {"B0000000001", "A-2"}, {"B0000000002", "B-1"}}));
    EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000001", "B0000000002", ""}));
    ExpectNewEntryWaiting();
    EXPECT_TRUE(dialogs->messages.empty());
    // Leaves a picture of the window for people to look at; no expectation depends on it.
    w->grab().save(TmpBase() + QStringLiteral("/box-list.png"));
}

TEST_F(BoxList, UnknownBoxes) {
    Box(QStringLiteral("B0000000001"), {{{"S-1", "2024-01-01 08:00:00"}}});
    Box(QStringLiteral("B0000000005"), {});  // a box without devices
    // Each case scans its boxes into a freshly opened window and lists what must be seen
    // afterwards: messages, entries, serial rows and the state of the two entry buttons.
    struct Case {
        const char* name;
        std::vector<QString> scans;
        QStringList messages;
        std::vector<QString> entries;
        std::size_t serialRows;
        bool buttons;  // the entry buttons are back
    };
    const Case cases[] = {
        {"unknown first box", {"B0000000999"}, {kUnknown}, {""}, 0, true},
        {"empty box first", {"B0000000005"}, {kUnknown}, {""}, 0, true},
        {"unknown after a known one",
         {"B0000000001", "B0000000999"},
         {},
         {"B0000000001", "B0000000999", ""},
         1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->hide();
        w->show();  // opening again starts afresh
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        // Drops what earlier cases recorded, so that only the messages of this case's scans are
        // compared.
        dialogs->Clear();
        for (const QString& scan : c.scans) {
            Scan(scan);
        }
        // In the third case no message is expected: the known box still yields a serial number, so
        // the list as a whole is not empty and the unknown number simply stays among the entries.
        EXPECT_EQ(dialogs->MessageTexts(), c.messages);
        for (const auto& m : dialogs->messages) {
            EXPECT_EQ(m.title, QStringLiteral("Pellix"));
        }
        EXPECT_EQ(BoxEntries(), c.entries);
        EXPECT_EQ(SerialGrid().size(), c.serialRows);
        // The query ran, so a list is bound even where it has no rows.
        EXPECT_NE(w->grdSerNrList->Bound(), nullptr);
        EXPECT_EQ(BoxGridShows(), c.entries);
        // The unknown box is gone and the next scan goes into a new entry.
        ExpectNewEntryWaiting();
        EXPECT_EQ(w->cmdAdd->isEnabled(), c.buttons);
        EXPECT_EQ(w->cmdDelete->isEnabled(), c.buttons);
        if (c.buttons) {
            // "Eintrag hinzufügen" keeps the new entry that waits.
            Click(w->cmdAdd);
            EXPECT_EQ(BoxEntries(), std::vector<QString>{QString()});
            ExpectNewEntryWaiting();
            EXPECT_FALSE(w->cmdAdd->isEnabled());
        }
        dialogs->Clear();
        Scan(QStringLiteral("B0000000001"));
        EXPECT_TRUE(dialogs->messages.empty());
        // In the third case the box now stands in the list twice, with the unknown one in between,
        // and its one serial number is still expected only once.
        EXPECT_EQ(SerialGrid().size(), 1u);
        // The last element is the waiting empty entry, so the box just scanned is the one before
        // it.
        EXPECT_EQ(BoxEntries().end()[-2], QStringLiteral("B0000000001"));
        ExpectNewEntryWaiting();
    }
}

TEST_F(BoxList, EnterOnAnEmptyEntryAndLeavingItChangeNothing) {
    // Enter without a number must not start a query: afterwards there is still no bound list and
    // no message.
    QTest::keyClick(w->grdDataGrid, Qt::Key_Return);
    EXPECT_EQ(BoxEntries(), std::vector<QString>{QString()});
    EXPECT_EQ(w->grdSerNrList->Bound(), nullptr);

    Box(QStringLiteral("B0000000001"), {{{"S-1", "2024-01-01 08:00:00"}}});
    Scan(QStringLiteral("B0000000001"));
    // The same key once a box is listed: the waiting entry stays and the serial grid keeps its
    // row.
    QTest::keyClick(w->grdDataGrid, Qt::Key_Return);
    // Moving up would store the empty entry: refused, and the grid says nothing.
    QTest::keyClick(w->grdDataGrid, Qt::Key_Up);
    EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000001", ""}));
    ExpectNewEntryWaiting();
    EXPECT_EQ(SerialGrid().size(), 1u);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(BoxList, DeletingEntries) {
    Box(QStringLiteral("B0000000001"), {{{"S-1", "2024-01-01 08:00:00"}}});
    Box(QStringLiteral("B0000000002"), {{{"S-2", "2024-01-01 08:00:00"}}});
    Scan(QStringLiteral("B0000000001"));
    Scan(QStringLiteral("B0000000002"));
    Scan(QStringLiteral("B0000000999"));

    // Pressing the mouse over the grid takes the empty new entry away; the
    // click gives the two buttons back.
    ClickBoxRow(0);
    EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000001", "B0000000002", "B0000000999"}));
    EXPECT_EQ(Boxes().CurrentIndex(), 0);
    EXPECT_TRUE(w->cmdAdd->isEnabled());
    EXPECT_TRUE(w->cmdDelete->isEnabled());

    // Each deletion ends with a new entry for the next scan.
    Click(w->cmdDelete);
    EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000002", "B0000000999", ""}));
    EXPECT_EQ(BoxGridShows(), BoxEntries());
    ExpectNewEntryWaiting();
    EXPECT_EQ(SerialGrid(), (std::vector<std::pair<QString, QString>>{{"B0000000002", "S-2"}}));
    EXPECT_TRUE(dialogs->messages.empty());

    // Only unknown boxes left: the message, and the deletion stays.
    ClickBoxRow(0);
    Click(w->cmdDelete);
    EXPECT_EQ(dialogs->MessageTexts(), QStringList{kUnknown});
    EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000999", ""}));
    EXPECT_EQ(BoxGridShows(), BoxEntries());
    ExpectNewEntryWaiting();
    EXPECT_TRUE(SerialGrid().empty());

    // The last entry gone: an empty serial grid without a message, and the
    // files write nothing of the boxes chosen before.
    dialogs->Clear();
    ClickBoxRow(0);
    Click(w->cmdDelete);
    EXPECT_EQ(BoxEntries(), std::vector<QString>{QString()});
    EXPECT_EQ(w->grdSerNrList->Bound(), nullptr);
    EXPECT_TRUE(dialogs->messages.empty());
    Click(w->cbtMkKHKFile);
    EXPECT_EQ(ReadFile(KhkPath()), QByteArray());
    EXPECT_EQ(dialogs->MessageTexts(), QStringList{kNothingWritten});
    ExpectNewEntryWaiting();
}

TEST_F(BoxList, GridShowsExactlyTheEntriesOfTheList) {
    Box(QStringLiteral("B0000000003"), {{{"S-3", "2024-01-01 08:00:00"}}});
    Box(QStringLiteral("B0000000007"), {{{"S-7", "2024-01-01 08:00:00"}}});
    Box(QStringLiteral("B0000000001"), {{{"S-1", "2024-01-01 08:00:00"}}});
    // The first box's number is erased in its cell; then the worker presses
    // the mouse below the rows, or goes straight to the file command.
    for (const bool pressBelow : {true, false}) {
        SCOPED_TRACE(pressBelow ? "mouse below the rows" : "file command");
        w->close();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        dialogs->Clear();
        Scan(QStringLiteral("B0000000003"));
        Scan(QStringLiteral("B0000000007"));
        Scan(QStringLiteral("B0000000001"));
        ClickBoxRow(0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        for (int i = 0; i < 11; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        }
        const std::vector<QString> left{"B0000000007", "B0000000001"};
        if (pressBelow) {
            QHeaderView* header = w->grdDataGrid->verticalHeader();
            const int y = header->sectionViewportPosition(2) + 2 * header->sectionSize(2);
            QTest::mouseClick(w->grdDataGrid->viewport(), Qt::LeftButton, {}, QPoint(20, y));
            EXPECT_EQ(BoxEntries(), left);
            EXPECT_EQ(BoxGridShows(), left);
            // The row the grid marks is the list's current entry.
            EXPECT_EQ(w->grdDataGrid->CurrentRow(), 0);
            EXPECT_EQ(Boxes().CurrentIndex(), 0);
            EXPECT_EQ(Boxes().Fields(QStringLiteral("BoxID")).Value().ToText(), left[0]);
            // The serial grid follows the box grid at once, not at the next command.
            const auto shown = SerialGrid();
            EXPECT_EQ((std::set<std::pair<QString, QString>>(shown.begin(), shown.end())),
                      (std::set<std::pair<QString, QString>>{{"B0000000007", "S-7"},
                                                             {"B0000000001", "S-1"}}));
        }

        // The file holds the boxes the grid shows, as the serial grid does.
        Click(w->cbtMkKHKFile);
        const auto rows = SerialGrid();
        const std::set<std::pair<QString, QString>> serials(rows.begin(), rows.end());
        EXPECT_EQ(serials, (std::set<std::pair<QString, QString>>{{"B0000000007", "S-7"},
                                                                  {"B0000000001", "S-1"}}));
        EXPECT_EQ(ReadFile(KhkPath()), ListBytes(false));
        EXPECT_EQ(BoxGridShows(), BoxEntries());
        ExpectNewEntryWaiting();
        EXPECT_EQ(dialogs->MessageTexts(),
                  QStringList{QStringLiteral("Es wurden 2 Seriennummern in die Datei ") + computer +
                              QStringLiteral("_SNR.txt geschrieben")});
    }
}

TEST_F(BoxList, EveryOutputTakesTheBoxNumberTypedWithoutEnter) {
    Box(QStringLiteral("B0000000001"), {{{"1A0001", "2024-01-01 08:00:00"}}});
    Box(QStringLiteral("B0000000002"),
        {{{"2A0001", "2024-01-01 08:00:00"}}, {{"2A0002", "2024-01-01 08:00:00"}}});
    // The ERP copy knows the articles, so the package report prints.
    TestDb::AdminExec(
        QStringLiteral("INSERT INTO sagecl_quadrel.utProductionOrders (ID, "
                       "Artikelnummer) VALUES (1, '100-4711')"));
    for (const char* serNr : {"1A0001", "2A0001", "2A0002"}) {
        TestDb::AdminExec(QStringLiteral("INSERT INTO sagecl_quadrel."
                                         "utProductionOrders_Serialnumbers (PRO_ID, "
                                         "Seriennummer) VALUES (1, ?)"),
                          {QString::fromLatin1(serNr)});
    }
    const QString csv = tmp.filePath(QStringLiteral("Versand.csv"));
    struct Case {
        const char* name;
        QPushButton* button;
        QByteArray file;  // what the file holds afterwards, with the list's bytes added
        QString path;
    };
    const Case cases[] = {
        {"KHK file", w->cbtMkKHKFile, QByteArray(), KhkPath()},
        {"CSV file", w->cbtMkCVSFile, "Box;SerNr.\r\n", csv},
        {"package report", w->cbtSerNrReportStandart, QByteArray(), QString()},
        {"consignment report", w->cbtSerNrReportKelvo, QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->close();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        Scan(QStringLiteral("B0000000001"));
        Type(QStringLiteral("B0000000002"));
        dialogs->Clear();
        dialogs->fileNames.push_back(csv);
        std::vector<PreviewCatcher::Seen> seen;
        {
            PreviewCatcher catcher;
            Click(c.button);
            seen = catcher.seen;
        }
        // The typed box was checked and is in the serial-number list.
        EXPECT_EQ(SerialGrid().size(), 3u);
        EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000001", "B0000000002", ""}));
        if (!c.path.isEmpty()) {
            EXPECT_EQ(ReadFile(c.path), c.file + ListBytes(c.button == w->cbtMkCVSFile));
            ASSERT_EQ(dialogs->messages.size(), 1u);
            EXPECT_TRUE(dialogs->messages[0].text.startsWith(QStringLiteral("Es wurden 3 ")))
                << dialogs->messages[0].text.toStdString();
        } else {
            ASSERT_EQ(seen.size(), 1u) << dialogs->MessageTexts().join(u'|').toStdString();
            QStringList printed;
            for (const report::Page& page : seen[0].document.pages) {
                printed << reporttest::Texts(page);
            }
            EXPECT_TRUE(printed.contains(QStringLiteral("B0000000001")));
            EXPECT_TRUE(printed.contains(QStringLiteral("B0000000002")));
        }
        // The focus left the button: the next scan goes into the new entry
        // (once the window is active again after a preview, as the window
        // manager makes it).
        ExpectNewEntryWaiting();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        Scan(QStringLiteral("B0000000001"));
        EXPECT_EQ(BoxEntries().end()[-2], QStringLiteral("B0000000001"));
        ExpectNewEntryWaiting();
    }

    // A typed box number that matches no box is checked too: the message,
    // the entry goes, and the file stays as it was.
    w->close();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    WriteFile(KhkPath(), "OLD\r\n");
    dialogs->Clear();
    Type(QStringLiteral("B0000000999"));
    Click(w->cbtMkKHKFile);
    EXPECT_EQ(dialogs->MessageTexts(), QStringList{kUnknown});
    EXPECT_EQ(ReadFile(KhkPath()), QByteArray("OLD\r\n"));
    EXPECT_EQ(BoxEntries(), std::vector<QString>{QString()});
    ExpectNewEntryWaiting();
}

TEST_F(BoxList, DatabaseErrorKeepsTheEntriesAndTheFilesUnchanged) {
    Box(QStringLiteral("B0000000001"), {{{"S-1", "2024-01-01 08:00:00"}}});
    Box(QStringLiteral("B0000000002"), {{{"S-2", "2024-01-01 08:00:00"}}});
    Scan(QStringLiteral("B0000000001"));
    ASSERT_EQ(SerialGrid().size(), 1u);
    WriteFile(KhkPath(), "OLD\r\n");  // not yet picked up by the ERP

    TestDb::KillServer();
    Scan(QStringLiteral("B0000000002"));
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_FALSE(dialogs->messages[0].text.isEmpty());
    EXPECT_NE(dialogs->messages[0].text, kUnknown) << dialogs->messages[0].text.toStdString();
    // The entry stays, the serial grid is empty, and the next scan has a new entry.
    EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000001", "B0000000002", ""}));
    EXPECT_EQ(w->grdSerNrList->Bound(), nullptr);
    ExpectNewEntryWaiting();

    // The list whose refresh failed is not known: neither file is touched,
    // and the worker is told why.
    dialogs->Clear();
    Click(w->cbtMkKHKFile);
    ExpectNewEntryWaiting();
    Click(w->cbtMkCVSFile);
    ExpectNewEntryWaiting();
    EXPECT_EQ(ReadFile(KhkPath()), QByteArray("OLD\r\n"));
    EXPECT_EQ(dialogs->MessageTexts(), (QStringList{kListUnread, kListUnread}));
    EXPECT_TRUE(dialogs->fileRequests.empty());

    // With the server back (and a new session), the next Enter lists both boxes.
    TestDb::StartServer();
    testDb.Reconnect();
    DbClass::ReleaseInstance();
    dialogs->Clear();
    ClickBoxRow(1);
    QTest::keyClick(w->grdDataGrid, Qt::Key_Return);
    EXPECT_EQ(SerialGrid().size(), 2u);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    Click(w->cbtMkKHKFile);
    EXPECT_EQ(ReadFile(KhkPath()), ListBytes(false));
}

TEST_F(BoxList, EveryActivationStartsAfresh) {
    Box(QStringLiteral("B0000000001"), {{{"S-1", "2024-01-01 08:00:00"}}});
    Scan(QStringLiteral("B0000000001"));
    const std::vector<QString> chosen{"B0000000001", ""};
    ASSERT_EQ(BoxEntries(), chosen);

    // A dialog opened from the window (message, file dialog, report preview)
    // leaves the choice alone; another window of the program does not.
    QDialog dialog(w.get());
    QWidget other;
    struct Step {
        QWidget* before;
        bool reset;
    };
    // The dialog has to come first, because it needs the scanned box still in the list; the step
    // with the other window ends with the list cleared.
    for (const Step step : {Step{&dialog, false}, Step{&other, true}}) {
        step.before->show();
        step.before->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(step.before));
        // Hidden before the box list is activated again, so that the window really loses and
        // regains its active state in each step.
        step.before->hide();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        if (step.reset) {
            EXPECT_EQ(BoxEntries(), std::vector<QString>{QString()});
            EXPECT_EQ(w->grdSerNrList->Bound(), nullptr);
            ExpectNewEntryWaiting();
        } else {
            EXPECT_EQ(BoxEntries(), chosen);
            EXPECT_EQ(SerialGrid().size(), 1u);
        }
    }

    // Nor does closing and opening it again.
    Scan(QStringLiteral("B0000000001"));
    w->close();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(BoxEntries(), std::vector<QString>{QString()});
    EXPECT_EQ(w->grdSerNrList->Bound(), nullptr);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(BoxList, KhkFileHoldsTheListOneLineEach) {
    Box(QStringLiteral("B0000000001"), {{{"1A0001", "2024-01-01 08:00:00"}},
                                        {{"1A0002", "2024-01-01 08:00:00"}},
                                        {{"1A0003", "2024-01-01 08:00:00"}}});
    Box(QStringLiteral("B0000000002"), {{{"S 00-7", "2024-01-01 08:00:00"}}});
    WriteFile(KhkPath(), "OLD1\r\nOLD2\r\nOLD3\r\nOLD4\r\nOLD5\r\n");

    Scan(QStringLiteral("B0000000001"));
    w->cbtMkKHKFile->click();
    const QByteArray first = ListBytes(false);
    EXPECT_EQ(first.count("\r\n"), 3);
    EXPECT_EQ(ReadFile(KhkPath()), first);
    EXPECT_EQ(dialogs->MessageTexts(),
              QStringList{QStringLiteral("Es wurden 3 Seriennummern in die Datei ") + computer +
                          QStringLiteral("_SNR.txt geschrieben")});
    for (const auto& m : dialogs->messages) {
        EXPECT_EQ(m.title, QStringLiteral("Pellix"));
        EXPECT_EQ(m.icon, ui::Icon::None);
    }

    // A second run replaces the file: serial numbers as stored, blank and all.
    dialogs->Clear();
    w->close();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    Scan(QStringLiteral("B0000000002"));
    w->cbtMkKHKFile->click();
    EXPECT_EQ(ReadFile(KhkPath()), QByteArray("S 00-7\r\n"));
    EXPECT_EQ(dialogs->MessageTexts(),
              QStringList{QStringLiteral("Es wurden 1 Seriennummern in die Datei ") + computer +
                          QStringLiteral("_SNR.txt geschrieben")});
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(QDir(Share() + QStringLiteral("/SNC/DAT")).entryList(QDir::Files),
              QStringList{QStringLiteral("0") + computer + QStringLiteral("_SNR.txt")});
}

TEST_F(BoxList, KhkFileOfAnEmptyListIsEmpty) {
    struct Case {
        const char* name;
        bool existing;
    };
    for (const Case c : {Case{"first run", false}, Case{"over an earlier file", true}}) {
        SCOPED_TRACE(c.name);
        dialogs->Clear();
        if (c.existing) {
            WriteFile(KhkPath(), "OLD\r\n");
        }
        w->cbtMkKHKFile->click();
        EXPECT_TRUE(QFile::exists(KhkPath()));
        EXPECT_EQ(ReadFile(KhkPath()), QByteArray());
        EXPECT_EQ(dialogs->MessageTexts(), QStringList{kNothingWritten});
    }
}

TEST_F(BoxList, KhkFileThatCannotBeWrittenLeavesTheOldOne) {
    Box(QStringLiteral("B0000000001"),
        {{{"1A0001", "2024-01-01 08:00:00"}}, {{"1A0002", "2024-01-01 08:00:00"}}});
    Scan(QStringLiteral("B0000000001"));
    const QString notADir = tmp.filePath(QStringLiteral("plain-file"));
    WriteFile(notADir, "x");
    const QByteArray old = "OLD1\r\nOLD2\r\nOLD3\r\n";
    WriteFile(KhkPath(), old);

    struct Case {
        const char* name;
        QString mount;
        rlim_t fileSizeLimit;  // 0: none
        QString named;         // the message names this
    };
    const Case cases[] = {
        {"share missing", notADir, 0,
         ErpSharePath(notADir, QStringLiteral("SNC/DAT/0") + computer)},
        {"mount point not set", QString(), 0, ErpShareSetting()},
#ifndef _WIN32
        {"disk full", Share(), 4, KhkPath()},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->Clear();
        UseMountPoint(c.mount);
        {
            std::optional<ScopedFileSizeLimit> limit;
            if (c.fileSizeLimit) {
                limit.emplace(c.fileSizeLimit);
            }
            w->cbtMkKHKFile->click();
        }
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_TRUE(dialogs->messages[0].text.contains(c.named))
            << dialogs->messages[0].text.toStdString();
        EXPECT_EQ(ReadFile(KhkPath()), old);
        EXPECT_EQ(QDir(Share() + QStringLiteral("/SNC/DAT")).entryList(QDir::Files).size(), 1);
        EXPECT_EQ(ReadFile(notADir), QByteArray("x"));
    }
}

TEST_F(BoxList, CsvFileOfTwoBoxes) {
    Box(QStringLiteral("B0000000001"),
        {{{"1A0001", "2024-01-01 08:00:00"}}, {{"1A;0002", "2024-01-01 08:00:00"}}});
    Box(QStringLiteral("B0000000002"),
        {{{"2A0001", "2024-01-01 08:00:00"}}, {{"2A0002", "2024-01-01 08:00:00"}}});
    Scan(QStringLiteral("B0000000001"));
    Scan(QStringLiteral("B0000000002"));
    // Another name than the one proposed, over an earlier file.
    const QString chosen = tmp.filePath(QStringLiteral("Versand.csv"));
    WriteFile(chosen, "old content that is longer than the new one ... ... ... ... ... ...");
    dialogs->fileNames.push_back(chosen);

    w->cbtMkCVSFile->click();
    const QByteArray expected = "Box;SerNr.\r\n" + ListBytes(true);
    EXPECT_EQ(expected.count("\r\n"), 5);
    EXPECT_TRUE(expected.contains("B0000000001;1A;0002\r\n"));  // written unchanged
    EXPECT_EQ(ReadFile(chosen), expected);
    ASSERT_EQ(dialogs->fileRequests.size(), 1u);
    EXPECT_EQ(dialogs->fileRequests[0].kind, QStringLiteral("save"));
    EXPECT_EQ(dialogs->fileRequests[0].nameOrFilter, computer + QStringLiteral("_SNR.csv"));
    EXPECT_EQ(dialogs->MessageTexts(),
              QStringList{QStringLiteral("Es wurden 4 Seriennummern in die Datei ") + computer +
                          QStringLiteral("_SNR.csv geschrieben")});
    EXPECT_EQ(QDir(tmp.path()).entryList({QStringLiteral("*.csv*")}, QDir::Files),
              QStringList{QStringLiteral("Versand.csv")});
}

TEST_F(BoxList, CsvFileNotWritten) {
    Box(QStringLiteral("B0000000001"),
        {{{"1A0001", "2024-01-01 08:00:00"}}, {{"1A0002", "2024-01-01 08:00:00"}}});
    const QString notADir = tmp.filePath(QStringLiteral("plain-file"));
    WriteFile(notADir, "x");
    const QString existing = tmp.filePath(QStringLiteral("existing.csv"));
    const QByteArray old = "Box;SerNr.\r\nB0000000009;OLD\r\n";
    WriteFile(existing, old);
    const QString fileDialogText =
        QStringLiteral("Fehler beim Öffnen des Dialoges oder Klick auf 'Abbrechen'");

    struct Case {
        const char* name;
        bool scan;
        QString chosen;  // empty: the dialog is cancelled
        rlim_t fileSizeLimit;
        std::size_t dialogs;
        QString message;  // the one message, or a text it contains
    };
    const Case cases[] = {
        {"empty list", false, QString(), 0, 0, QStringLiteral("Keine Daten vorhanden")},
        {"cancelled", true, QString(), 0, 1, fileDialogText},
        // Named as the system writes paths (on Windows with its drive and backslashes).
        {"folder cannot exist", true, notADir + QStringLiteral("/out.csv"), 0, 1,
         QDir::toNativeSeparators(
             QFileInfo(notADir + QStringLiteral("/out.csv")).absoluteFilePath())},
#ifndef _WIN32
        {"disk full", true, existing, 8, 1, existing},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->close();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        if (c.scan) {
            Scan(QStringLiteral("B0000000001"));
        }
        dialogs->Clear();
        if (!c.chosen.isEmpty()) {
            dialogs->fileNames.push_back(c.chosen);
        }
        {
            std::optional<ScopedFileSizeLimit> limit;
            if (c.fileSizeLimit) {
                limit.emplace(c.fileSizeLimit);
            }
            w->cbtMkCVSFile->click();
        }
        EXPECT_EQ(dialogs->fileRequests.size(), c.dialogs);
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_TRUE(dialogs->messages[0].text.contains(c.message))
            << dialogs->messages[0].text.toStdString();
        EXPECT_EQ(ReadFile(existing), old);
        EXPECT_EQ(ReadFile(notADir), QByteArray("x"));
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 2)  // plain file, csv
            << QDir(tmp.path()).entryList(QDir::Files).join(u' ').toStdString();
    }
}

TEST(ShowBoxList, ModalSingleWindowOwnedByTheMainWindow) {
    ui::ScopedScriptedDialogs dialogs;
    QWidget owner;
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    std::vector<QWidget*> shown;
    // ShowBoxList returns only after the window has closed, so closing must be arranged
    // beforehand. The timer of 0 ms fires once the modal window's event loop runs.
    auto closeWhenShown = [&] {
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // Stored even when it is null: the count still matches the calls, and the cast and
            // ASSERT below then report the missing window.
            shown.push_back(modal);
            if (modal) {
                modal->close();
            }
        });
    };
    // Set to something other than the default, so that the last check can tell that closing reset
    // it.
    dialogs->SetMousePointer(ui::PointerHourglass);
    closeWhenShown();
    ShowBoxList(&owner);
    closeWhenShown();
    ShowBoxList(&owner);

    ASSERT_EQ(shown.size(), 2u);
    auto* first = qobject_cast<frmBoxList*>(shown[0]);
    ASSERT_NE(first, nullptr);
    // The second call shows the same window again. Closing only hides it, so the pointers gathered
    // here stay valid until the owner, its parent, is destroyed.
    EXPECT_EQ(shown[1], first);
    EXPECT_EQ(first->parentWidget(), &owner);
    EXPECT_EQ(first->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(owner.findChildren<frmBoxList*>().size(), 1);
    // Closing resets the mouse pointer.
    EXPECT_EQ(dialogs->MousePointer(), ui::PointerDefault);
}

}  // namespace
