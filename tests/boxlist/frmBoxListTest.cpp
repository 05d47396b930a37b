// The box list window and its two files, on the real widgets against the
// private database.
#include "boxlist/frmBoxList.h"
#include "db/DbClass.h"
#include "platform/settings/Settings.h"
#include "platform/ui/RecordsetGrid.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/Twips.h"
#include "support/TestDb.h"
#include "winhelpers/Misc.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <algorithm>
#include <csignal>
#include <set>

namespace {

using Serials = std::vector<std::pair<QString, QString>>;  // serial number, record time

QString TmpBase() {
    const QString base = qEnvironmentVariable("PELLIX_TEST_TMP");
    QDir().mkpath(base);
    return base;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Files on the disk stop growing beyond `bytes` (a full disk as the write
// sees it, also for root); the signal that would end the process is ignored.
class ScopedFileSizeLimit {
  public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

  private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

struct BoxList : ::testing::Test {
    ui::ScopedScriptedDialogs dialogs;
    TestDb testDb;
    QTemporaryDir tmp{TmpBase() + QStringLiteral("/case-XXXXXX")};
    QString oldConfig = qEnvironmentVariable("PELLIX_CONFIG");
    QString computer = Misc::GetLocalComputerName();
    std::unique_ptr<frmBoxList> w;

    void SetUp() override {
        TestDb::ResetToEmpty();
        ASSERT_TRUE(QDir().mkpath(Share() + QStringLiteral("/SNC/DAT")));
        UseMountPoint(Share());
        w = std::make_unique<frmBoxList>();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    void TearDown() override {
        w.reset();
        qputenv("PELLIX_CONFIG", oldConfig.toUtf8());
        settings::Reload();
    }

    QString Share() const { return tmp.filePath(QStringLiteral("share")); }
    QString KhkPath() const {
        return Share() + QStringLiteral("/SNC/DAT/0") + computer + QStringLiteral("_SNR.txt");
    }

    // The server's settings with the share's mount point of this test.
    void UseMountPoint(const QString& mount) {
        const QString path = tmp.filePath(QStringLiteral("pellix.ini"));
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(oldConfig, path));
        {
            QSettings ini(path, QSettings::IniFormat);
            ini.setValue(QLatin1String(settings::kErpShareMount), mount);
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PELLIX_CONFIG", path.toUtf8());
        settings::Reload();
    }

    // A box with its devices, each with its serial numbers.
    void Box(const QString& boxSNr, const std::vector<Serials>& devices) {
        testDb.Exec(QStringLiteral("INSERT INTO box (BoxSNr) VALUES (?)"), {boxSNr});
        const int box = testDb.Scalar(QStringLiteral("SELECT MAX(BoxID) FROM box")).toInt();
        for (const Serials& serials : devices) {
            testDb.Exec(QStringLiteral("INSERT INTO device (ValidFlag) VALUES (1)"));
            const int dev = testDb.Scalar(QStringLiteral("SELECT MAX(ID) FROM device")).toInt();
            testDb.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (?, ?)"),
                        {box, dev});
            for (const auto& [serNr, when] : serials) {
                testDb.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, "
                                           "SerialNumber, CreationDate) VALUES (?, ?, ?)"),
                            {dev, serNr, when});
            }
        }
    }

    // Keys as a scanner sends them, to whatever has the focus.
    void Scan(const QString& text) {
        for (QChar c : text) {
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }

    void ClickBoxRow(int row) {
        QHeaderView* header = w->grdDataGrid->verticalHeader();
        const QPoint p(5, header->sectionViewportPosition(row) + header->sectionSize(row) / 2);
        QTest::mouseClick(w->grdDataGrid->viewport(), Qt::LeftButton, {}, p);
    }

    ado::Recordset& Boxes() { return w->adoPrimaryRS(); }
    std::vector<QString> BoxEntries() {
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
        QByteArray bytes;
        for (const auto& [box, serNr] : SerialGrid()) {
            bytes += (withBox ? box.toLatin1() + ';' : QByteArray()) + serNr.toLatin1() + "\r\n";
        }
        return bytes;
    }
    // The box list's new empty entry is current and has the focus.
    void ExpectNewEntryWaiting() {
        ASSERT_GT(Boxes().RecordCount(), 0);
        EXPECT_EQ(Boxes().CurrentIndex(), Boxes().RecordCount() - 1);
        EXPECT_EQ(Boxes().EditMode(), ado::adEditAdd);
        EXPECT_EQ(BoxEntries().back(), QString());
        EXPECT_EQ(w->grdDataGrid->CurrentRow(), Boxes().RecordCount() - 1);
        // The window's focus: where its keys go while it is active.
        EXPECT_EQ(w->focusWidget(), w->grdDataGrid);
    }
};

const QString kUnknown = QStringLiteral("Kistennummer unbekannt");
const QString kNothingWritten =
    QStringLiteral(" FEHLER beim schreiben der Datei. Es wurden keine Seriennummern geschrieben");

TEST_F(BoxList, OpensWithOneEmptyEntryAndNoSerialNumbers) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Seriennummern Liste"));
    EXPECT_EQ(w->size(), QSize(322, 460));  // 4830 x 6900 twips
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
            EXPECT_EQ(static_cast<QPushButton*>(c.widget)->text(), QString::fromUtf8(c.caption));
        }
    }
    // Tab order as listed (the grids' own parts sit between them in the chain).
    for (std::size_t i = 0; i + 1 < std::size(controls); ++i) {
        QWidget* next = controls[i].widget->nextInFocusChain();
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

    EXPECT_EQ(BoxEntries(), std::vector<QString>{QString()});
    ExpectNewEntryWaiting();
    EXPECT_EQ(w->grdSerNrList->Bound(), nullptr);
    EXPECT_FALSE(w->cmdAdd->isEnabled());
    EXPECT_FALSE(w->cmdDelete->isEnabled());
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(BoxList, ScannedBoxesListTheLatestSerialNumberOfEachDevice) {
    Box(QStringLiteral("B0000000001"),
        {{{"OLD-1", "2024-01-01 08:00:00"}, {"NEW-1", "2024-03-01 08:00:00"}},
         {{"A-2", "2024-01-02 08:00:00"}}});
    Box(QStringLiteral("B0000000002"), {{{"B-1", "2024-01-03 08:00:00"}}});
    Box(QStringLiteral("B0000000003"), {{{"NOT-CHOSEN", "2024-01-03 08:00:00"}}});

    Scan(QStringLiteral("B0000000001"));
    using Rows = std::set<std::pair<QString, QString>>;
    auto gridRows = [&] {
        const auto rows = SerialGrid();
        return Rows(rows.begin(), rows.end());
    };
    EXPECT_EQ(gridRows(), (Rows{{"B0000000001", "NEW-1"}, {"B0000000001", "A-2"}}));
    EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000001", ""}));
    ExpectNewEntryWaiting();
    EXPECT_FALSE(w->cmdAdd->isEnabled());

    // The scanner goes straight on with the next box.
    Scan(QStringLiteral("B0000000002"));
    EXPECT_EQ(gridRows(),
              (Rows{{"B0000000001", "NEW-1"}, {"B0000000001", "A-2"}, {"B0000000002", "B-1"}}));
    EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000001", "B0000000002", ""}));
    ExpectNewEntryWaiting();
    EXPECT_TRUE(dialogs->messages.empty());
    w->grab().save(TmpBase() + QStringLiteral("/box-list.png"));
}

TEST_F(BoxList, UnknownBoxes) {
    Box(QStringLiteral("B0000000001"), {{{"S-1", "2024-01-01 08:00:00"}}});
    Box(QStringLiteral("B0000000005"), {});  // a box without devices
    struct Case {
        const char* name;
        std::vector<QString> scans;
        QStringList messages;
        std::vector<QString> entries;
        std::size_t serialRows;
        bool newEntry;  // a new empty entry waits
    };
    const Case cases[] = {
        {"unknown first box", {"B0000000999"}, {kUnknown}, {}, 0, false},
        {"empty box first", {"B0000000005"}, {kUnknown}, {}, 0, false},
        {"unknown after a known one",
         {"B0000000001", "B0000000999"},
         {},
         {"B0000000001", "B0000000999", ""},
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->hide();
        w->show();  // opening again starts afresh
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        dialogs->Clear();
        for (const QString& scan : c.scans) {
            Scan(scan);
        }
        EXPECT_EQ(dialogs->MessageTexts(), c.messages);
        for (const auto& m : dialogs->messages) {
            EXPECT_EQ(m.title, QStringLiteral("Pellix"));
        }
        EXPECT_EQ(BoxEntries(), c.entries);
        EXPECT_EQ(SerialGrid().size(), c.serialRows);
        EXPECT_NE(w->grdSerNrList->Bound(), nullptr);
        if (c.newEntry) {
            ExpectNewEntryWaiting();
        } else {
            // Only a click or "Eintrag hinzufügen" starts the next entry.
            EXPECT_TRUE(w->cmdAdd->isEnabled());
            EXPECT_TRUE(w->cmdDelete->isEnabled());
            w->cmdAdd->click();
            EXPECT_EQ(BoxEntries(), std::vector<QString>{QString()});
            ExpectNewEntryWaiting();
            EXPECT_FALSE(w->cmdAdd->isEnabled());
        }
    }
}

TEST_F(BoxList, EnterOnAnEmptyEntryAndLeavingItChangeNothing) {
    QTest::keyClick(w->grdDataGrid, Qt::Key_Return);
    EXPECT_EQ(BoxEntries(), std::vector<QString>{QString()});
    EXPECT_EQ(w->grdSerNrList->Bound(), nullptr);

    Box(QStringLiteral("B0000000001"), {{{"S-1", "2024-01-01 08:00:00"}}});
    Scan(QStringLiteral("B0000000001"));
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

    w->cmdDelete->click();
    EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000002", "B0000000999"}));
    EXPECT_EQ(SerialGrid(), (std::vector<std::pair<QString, QString>>{{"B0000000002", "S-2"}}));
    EXPECT_TRUE(dialogs->messages.empty());

    // Only unknown boxes left: the message, and the deletion stays.
    ClickBoxRow(0);
    w->cmdDelete->click();
    EXPECT_EQ(dialogs->MessageTexts(), QStringList{kUnknown});
    EXPECT_EQ(BoxEntries(), std::vector<QString>{"B0000000999"});
    EXPECT_TRUE(SerialGrid().empty());

    // The last entry gone: an empty serial grid without a message, and the
    // files write nothing of the boxes chosen before.
    dialogs->Clear();
    ClickBoxRow(0);
    w->cmdDelete->click();
    EXPECT_TRUE(BoxEntries().empty());
    EXPECT_EQ(w->grdSerNrList->Bound(), nullptr);
    EXPECT_TRUE(dialogs->messages.empty());
    w->cbtMkKHKFile->click();
    EXPECT_EQ(ReadAll(KhkPath()), QByteArray());
    EXPECT_EQ(dialogs->MessageTexts(), QStringList{kNothingWritten});
}

TEST_F(BoxList, DatabaseErrorKeepsTheEntriesAndTheFilesWriteNothingStale) {
    Box(QStringLiteral("B0000000001"), {{{"S-1", "2024-01-01 08:00:00"}}});
    Box(QStringLiteral("B0000000002"), {{{"S-2", "2024-01-01 08:00:00"}}});
    Scan(QStringLiteral("B0000000001"));
    ASSERT_EQ(SerialGrid().size(), 1u);
    WriteAll(KhkPath(), "OLD\r\n");

    TestDb::KillServer();
    Scan(QStringLiteral("B0000000002"));
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_FALSE(dialogs->messages[0].text.isEmpty());
    EXPECT_NE(dialogs->messages[0].text, kUnknown) << dialogs->messages[0].text.toStdString();
    // The entry stays; no new one is started and the serial grid is empty.
    EXPECT_EQ(BoxEntries(), (std::vector<QString>{"B0000000001", "B0000000002"}));
    EXPECT_EQ(w->grdSerNrList->Bound(), nullptr);

    // The list whose refresh failed holds nothing to write.
    dialogs->Clear();
    w->cbtMkKHKFile->click();
    w->cbtMkCVSFile->click();
    EXPECT_EQ(ReadAll(KhkPath()), QByteArray());
    EXPECT_EQ(dialogs->MessageTexts(),
              (QStringList{kNothingWritten, QStringLiteral("Keine Daten vorhanden")}));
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
    for (const Step step : {Step{&dialog, false}, Step{&other, true}}) {
        step.before->show();
        step.before->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(step.before));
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
    WriteAll(KhkPath(), "OLD1\r\nOLD2\r\nOLD3\r\nOLD4\r\nOLD5\r\n");

    Scan(QStringLiteral("B0000000001"));
    w->cbtMkKHKFile->click();
    const QByteArray first = ListBytes(false);
    EXPECT_EQ(first.count("\r\n"), 3);
    EXPECT_EQ(ReadAll(KhkPath()), first);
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
    EXPECT_EQ(ReadAll(KhkPath()), QByteArray("S 00-7\r\n"));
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
            WriteAll(KhkPath(), "OLD\r\n");
        }
        w->cbtMkKHKFile->click();
        EXPECT_TRUE(QFile::exists(KhkPath()));
        EXPECT_EQ(ReadAll(KhkPath()), QByteArray());
        EXPECT_EQ(dialogs->MessageTexts(), QStringList{kNothingWritten});
    }
}

TEST_F(BoxList, KhkFileThatCannotBeWrittenLeavesTheOldOne) {
    Box(QStringLiteral("B0000000001"),
        {{{"1A0001", "2024-01-01 08:00:00"}}, {{"1A0002", "2024-01-01 08:00:00"}}});
    Scan(QStringLiteral("B0000000001"));
    const QString notADir = tmp.filePath(QStringLiteral("plain-file"));
    WriteAll(notADir, "x");
    const QByteArray old = "OLD1\r\nOLD2\r\nOLD3\r\n";
    WriteAll(KhkPath(), old);

    struct Case {
        const char* name;
        QString mount;
        rlim_t fileSizeLimit;  // 0: none
        QString named;         // the message names this
    };
    const Case cases[] = {
        {"share missing", notADir, 0, notADir + QStringLiteral("/SNC/DAT/0") + computer},
        {"mount point not set", QString(), 0, QString::fromLatin1(settings::kErpShareMount)},
        {"disk full", Share(), 4, KhkPath()},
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
        EXPECT_EQ(ReadAll(KhkPath()), old);
        EXPECT_EQ(QDir(Share() + QStringLiteral("/SNC/DAT")).entryList(QDir::Files).size(), 1);
        EXPECT_EQ(ReadAll(notADir), QByteArray("x"));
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
    WriteAll(chosen, "old content that is longer than the new one ... ... ... ... ... ...");
    dialogs->fileNames.push_back(chosen);

    w->cbtMkCVSFile->click();
    const QByteArray expected = "Box;SerNr.\r\n" + ListBytes(true);
    EXPECT_EQ(expected.count("\r\n"), 5);
    EXPECT_TRUE(expected.contains("B0000000001;1A;0002\r\n"));  // written unchanged
    EXPECT_EQ(ReadAll(chosen), expected);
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
    WriteAll(notADir, "x");
    const QString existing = tmp.filePath(QStringLiteral("existing.csv"));
    const QByteArray old = "Box;SerNr.\r\nB0000000009;OLD\r\n";
    WriteAll(existing, old);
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
        {"folder cannot exist", true, notADir + QStringLiteral("/out.csv"), 0, 1,
         notADir + QStringLiteral("/out.csv")},
        {"disk full", true, existing, 8, 1, existing},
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
        EXPECT_EQ(ReadAll(existing), old);
        EXPECT_EQ(ReadAll(notADir), QByteArray("x"));
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 3)  // ini, plain file, csv
            << QDir(tmp.path()).entryList(QDir::Files).join(u' ').toStdString();
    }
}

TEST(ShowBoxList, ModalSingleWindowOwnedByTheMainWindow) {
    ui::ScopedScriptedDialogs dialogs;
    QWidget owner;
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    std::vector<QWidget*> shown;
    auto closeWhenShown = [&] {
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            shown.push_back(modal);
            if (modal) {
                modal->close();
            }
        });
    };
    dialogs->SetMousePointer(ui::PointerHourglass);
    closeWhenShown();
    ShowBoxList(&owner);
    closeWhenShown();
    ShowBoxList(&owner);

    ASSERT_EQ(shown.size(), 2u);
    auto* first = qobject_cast<frmBoxList*>(shown[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shown[1], first);
    EXPECT_EQ(first->parentWidget(), &owner);
    EXPECT_EQ(first->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(owner.findChildren<frmBoxList*>().size(), 1);
    // Closing resets the mouse pointer.
    EXPECT_EQ(dialogs->MousePointer(), ui::PointerDefault);
}

}  // namespace
