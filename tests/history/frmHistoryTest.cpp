// The history window on the real widgets against the private database: keys
// typed into the entry as a scanner sends them, rows put into box_history
// directly (as the database's triggers write them).
#include "history/frmHistory.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/ui/RecordsetGrid.h"
#include "support/HostProgram.h"
#include "support/Keys.h"
#include "support/PreviewCatcher.h"
#include "support/TestDb.h"
#include "support/TmpBase.h"

#include <QLabel>
#include <QLineEdit>

using keys::Scan;

namespace {

using Row = std::vector<QString>;  // Zeit, Aktion, Kiste, Seriennummer, Platz, Benutzer, Art

// Base of both fixtures below. It doesn't open the window itself: the derived SetUp first prepares
// the database and then calls Open, because the window has to find the tables as the test needs
// them. Members are destroyed in reverse order, so the window goes before the database connection
// and the scripted dialogs.
struct Window : ::testing::Test {
    ui::ScopedScriptedDialogs dialogs;
    TestDb testDb;
    std::unique_ptr<frmHistory> w;

    // A failed ASSERT only leaves this function, not the SetUp that called it. Both fixtures
    // therefore call Open last, and gtest then skips the test body after the fatal failure.
    void Open() {
        w = std::make_unique<frmHistory>();
        w->show();
        // No widget has the keyboard focus until the window is active, so without this wait the
        // focus check below could fail on a slow desktop.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        ASSERT_EQ(QApplication::focusWidget(), w->txtNumber);
    }

    // The grid as the worker reads it, row by row.
    std::vector<Row> Grid() {
        // Read through the model's display text, so the tests compare what is shown: times already
        // in German format, and a missing value as an empty string.
        std::vector<Row> rows;
        const QAbstractItemModel* m = w->grdHistory->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            Row row;
            for (int c = 0; c < m->columnCount(); ++c) {
                row.push_back(m->index(r, c).data().toString());
            }
            rows.push_back(row);
        }
        return rows;
    }
    QStringList Headers() {
        QStringList headers;
        const QAbstractItemModel* m = w->grdHistory->model();
        for (int c = 0; c < m->columnCount(); ++c) {
            headers << m->headerData(c, Qt::Horizontal).toString();
        }
        return headers;
    }
};

// Two boxes; device 1 (AB0001, formerly DE0001) was booked into box 1, taken
// out and booked into box 2, where it is now; device 2 (AB0002) sits in box
// 2 as well; device 3 (AB0003) is in no box and has no history.
struct History : Window {
    // The order matters: the hand-made writes come first, then the history they caused is cleared,
    // then the told story goes in, and only then does the window open. The boxes are inserted
    // without an ID, but later rows call them 1 and 2, so numbering has to start at 1 after the
    // reset.
    void SetUp() override {
        TestDb::ResetToEmpty();
        for (const char* box : {"B0000000001", "B0000000002"}) {
            testDb.Exec(QStringLiteral("INSERT INTO box (BoxSNr) VALUES (?)"),
                        {QString::fromLatin1(box)});
        }
        for (int dev = 1; dev <= 3; ++dev) {
            testDb.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES (?, 1)"), {dev});
            testDb.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber, "
                                       "CreationDate) VALUES (?, ?, '2024-03-01 08:00:00')"),
                        {dev, QStringLiteral("AB000%1").arg(dev)});
        }
        // Inserted last but dated two months before AB0001, so by CreationDate this is the
        // device's older number.
        testDb.Exec(
            QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber, "
                           "CreationDate) VALUES (1, 'DE0001', '2024-01-01 08:00:00')"));
        // The boxes' present contents, which the "now" line is checked against. They have to agree
        // with the last bookings in the rows below: both devices end up in box 2.
        testDb.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (2, 1), (2, 2)"));
        // The rows the triggers noted for these hand-made writes make way for
        // the story below.
        TestDb::AdminExec(QStringLiteral("DELETE FROM testlog.box_history"));
        // Oldest first, the reverse of what the window must show, so a list in insertion order
        // would fail. The 'entfernt' row has no station, user or program version, as for a change
        // made outside the program; only its DbUser tells who did it.
        const char* rows[] = {
            "('2024-03-04 07:00:00.000000', 'Kiste angelegt', 1, NULL, NULL, 'PACK-01', 'mmeier', "
            "'2.1.0', 'Neue Kiste', 'testlog@localhost')",
            "('2024-03-04 07:01:00.000000', 'gebucht', 1, 1, 'AB0001', 'PACK-01', 'mmeier', "
            "'2.1.0', "
            "'Scan', 'testlog@localhost')",
            "('2024-03-04 07:30:00.000000', 'Kiste angelegt', 2, NULL, NULL, 'PACK-02', 'kschulz', "
            "'2.1.0', 'Neue Kiste', 'testlog@localhost')",
            "('2024-03-04 07:31:00.000000', 'gebucht', 2, 2, 'AB0002', 'PACK-02', 'kschulz', "
            "'2.1.0', "
            "'Von - Bis', 'testlog@localhost')",
            "('2024-03-04 09:15:00.000000', 'entfernt', 1, 1, 'AB0001', NULL, NULL, NULL, "
            "'außerhalb Pellix', 'root@localhost')",
            "('2024-03-04 09:20:00.000000', 'gebucht', 2, 1, 'AB0001', 'PACK-02', 'kschulz', "
            "'2.1.0', "
            "'Scan', 'testlog@localhost')",
        };
        for (const char* row : rows) {
            TestDb::AdminExec(
                QStringLiteral("INSERT INTO testlog.box_history (CreationDate, Action, BoxID, "
                               "DevID, SerialNumber, Station, OsUser, ProgramVersion, Way, "
                               "DbUser) VALUES ") +
                QString::fromUtf8(row));
        }
        Open();
    }
};

const Row kBookedInto2 = {
    "04.03.2024 09:20:00", "gebucht", "B0000000002", "AB0001", "PACK-02", "kschulz", "Scan"};
// Station is NULL here, so Platz stays empty; OsUser is NULL too, so Benutzer shows the database
// user instead.
const Row kTakenOut = {"04.03.2024 09:15:00", "entfernt",        "B0000000001", "AB0001", "",
                       "root@localhost",      "außerhalb Pellix"};
const Row kBookedInto1 = {
    "04.03.2024 07:01:00", "gebucht", "B0000000001", "AB0001", "PACK-01", "mmeier", "Scan"};

TEST_F(History, SerialNumberListsItsDevicesRowsNewestFirstAndTheBoxItIsInNow) {
    EXPECT_EQ(Headers(),
              (QStringList{"Zeit", "Aktion", "Kiste", "Seriennummer", "Platz", "Benutzer", "Art"}));
    // The number it carries now, and its former one: the same device's rows.
    for (const char* serNr : {"AB0001", "DE0001"}) {
        SCOPED_TRACE(serNr);
        Scan(QString::fromLatin1(serNr));
        // The history rows carry only AB0001, so finding them through DE0001 means going from the
        // number to the device and from there to its rows, not comparing the stored text.
        EXPECT_EQ(Grid(), (std::vector<Row>{kBookedInto2, kTakenOut, kBookedInto1}));
        // The heading repeats the number as scanned, even when it is the device's former one.
        EXPECT_EQ(w->lblSubject->text(), QStringLiteral("Seriennummer ") + serNr);
        EXPECT_EQ(w->lblNow->text(), QStringLiteral("Jetzt in Kiste B0000000002"));
        EXPECT_TRUE(w->txtNumber->text().isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), w->txtNumber);
    }
    // A device in no box, with no history yet.
    Scan(QStringLiteral("AB0003"));
    // The three rows of the previous scan must be gone: a known device without history empties the
    // grid, and no message is shown for it.
    EXPECT_TRUE(Grid().empty());
    EXPECT_EQ(w->lblNow->text(), QStringLiteral("in keiner Kiste (keine Einträge im Verlauf)"));
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join("|").toStdString();
}

TEST_F(History, SerialNumberOfTwoDevicesListsBothAndTheirBoxes) {
    // Device 4 got AB0002 as well and was booked into box 1.
    testDb.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES (4, 1)"));
    // From here on two devices carry AB0002, so a lookup that stops at the first match would miss
    // one of them.
    testDb.Exec(
        QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber, "
                       "CreationDate) VALUES (4, 'AB0002', '2024-03-02 08:00:00')"));
    testDb.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (1, 4)"));
    // Removes only what the triggers noted for device 4 just now; the story from SetUp stays, and
    // the row below takes its place with a fixed time.
    TestDb::AdminExec(QStringLiteral("DELETE FROM testlog.box_history WHERE DevID = 4"));
    TestDb::AdminExec(QStringLiteral(
        "INSERT INTO testlog.box_history (CreationDate, Action, BoxID, DevID, SerialNumber, "
        "Station, OsUser, ProgramVersion, Way, DbUser) VALUES ('2024-03-05 10:00:00', 'gebucht', "
        "1, 4, 'AB0002', 'PACK-01', 'mmeier', '2.1.0', 'Scan', 'testlog@localhost')"));
    Scan(QStringLiteral("AB0002"));
    // Both devices' rows are merged by time: device 4's booking of 5 March stands above device 2's
    // of 4 March.
    EXPECT_EQ(Grid(), (std::vector<Row>{{"05.03.2024 10:00:00", "gebucht", "B0000000001", "AB0002",
                                         "PACK-01", "mmeier", "Scan"},
                                        {"04.03.2024 07:31:00", "gebucht", "B0000000002", "AB0002",
                                         "PACK-02", "kschulz", "Von - Bis"}}));
    // Box 1 is named first although it holds device 4 and box 2 holds device 2, so the boxes
    // aren't listed in order of device.
    EXPECT_EQ(w->lblNow->text(), QStringLiteral("Jetzt in Kiste B0000000001, B0000000002"));
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join("|").toStdString();
}

TEST_F(History, BoxNumberFromAScannedLabelListsTheBoxsRows) {
    // The symbology identifier before the number, a blank after it, and Tab
    // at the end as many scanners send it.
    Scan(QStringLiteral("]C0B0000000001 "), Qt::Key_Tab);
    // The heading shows the bare number, without the identifier and the blank that were scanned
    // with it.
    EXPECT_EQ(w->lblSubject->text(), QStringLiteral("Kiste B0000000001"));
    // Only rows of box 1 count: device 1's later booking into box 2 is left out although the
    // device was here before. The row for the new box belongs to no device, so its Seriennummer is
    // empty.
    EXPECT_EQ(Grid(), (std::vector<Row>{kTakenOut,
                                        kBookedInto1,
                                        {"04.03.2024 07:00:00", "Kiste angelegt", "B0000000001", "",
                                         "PACK-01", "mmeier", "Neue Kiste"}}));
    EXPECT_EQ(QApplication::focusWidget(), w->txtNumber);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join("|").toStdString();
}

TEST_F(History, TabBeforeTheNumberIsSwallowedAndTabAfterItEndsTheEntry) {
    // The leading Tab arrives as a key before the first character. If it moved the focus, the
    // number would land in another widget and nothing would be looked up.
    Scan(QStringLiteral("\tAB0001"), Qt::Key_Tab);
    EXPECT_EQ(Grid().size(), 3u);
    EXPECT_EQ(QApplication::focusWidget(), w->txtNumber);
    // A Tab into the empty entry keeps the focus there and looks nothing up.
    QTest::keyClick(w->txtNumber, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w->txtNumber);
    // Still the three rows of AB0001: an empty entry must not clear the list.
    EXPECT_EQ(Grid().size(), 3u);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(History, UnknownNumbersAreToldAndTheNextScanGoesIntoTheEntry) {
    // Fills the grid with three rows, so the loop can see that a failed lookup leaves them alone.
    Scan(QStringLiteral("AB0001"));
    // One case for each kind of number: plain digits are told as an unknown serial number, a B
    // with ten digits as an unknown box.
    const struct {
        const char* scanned;
        const char* message;
    } cases[] = {
        {"999999",
         "Die Seriennummer 999999 ist unbekannt: kein Gerät trägt sie. Bitte die Nummer prüfen "
         "und erneut scannen."},
        {"B0000000099",
         "Die Kistennummer B0000000099 ist unbekannt. Bitte die Nummer prüfen und erneut scannen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scanned);
        // Drops the previous case's message, so the comparison below also proves that each scan
        // gives exactly one.
        dialogs->Clear();
        Scan(QString::fromLatin1(c.scanned));
        EXPECT_EQ(dialogs->MessageTexts(), QStringList{QString::fromUtf8(c.message)});
        // What was shown stays; the entry waits for the next scan.
        EXPECT_EQ(Grid().size(), 3u);
        EXPECT_TRUE(w->txtNumber->text().isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), w->txtNumber);
    }
}

TEST_F(History, CsvFileHoldsTheListedRows) {
    // Nothing listed yet: nothing to write, no dialog.
    QTest::mouseClick(w->cbtMkCSVFile, Qt::LeftButton);
    EXPECT_EQ(dialogs->MessageTexts(), QStringList{QStringLiteral("Keine Daten vorhanden")});
    // The check for rows comes before the file dialog, so the worker isn't asked for a name when
    // there is nothing to save.
    EXPECT_TRUE(dialogs->fileRequests.empty());
    EXPECT_EQ(QApplication::focusWidget(), w->txtNumber);

    Scan(QStringLiteral("AB0001"));
    const QString path = TmpBase() + QStringLiteral("/verlauf.csv");
    // A file left by an earlier run would otherwise pass for the one written here.
    QFile::remove(path);
    dialogs->Clear();
    // The scripted answer to the file dialog; it has to be there before the click, which asks for
    // it.
    dialogs->fileNames = {path};
    QTest::mouseClick(w->cbtMkCSVFile, Qt::LeftButton);
    // ASSERT rather than EXPECT, because the next line reads element 0.
    ASSERT_EQ(dialogs->fileRequests.size(), 1u);
    // The suggested name is built from the number that was looked up.
    EXPECT_EQ(dialogs->fileRequests[0].nameOrFilter, QStringLiteral("Verlauf_AB0001.csv"));
    QFile file(path);
    // Opened without the Text flag, so the line ends are compared as the bytes \r\n.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is in a single-byte encoding: ß is the one byte DF, where UTF-8 would need two. The
    // literal is split right after it because the e of "erhalb" is a hex digit and would be read
    // as part of the escape. The empty Platz leaves two semicolons in a row.
    EXPECT_EQ(file.readAll(),
              QByteArray("Zeit;Aktion;Kiste;Seriennummer;Platz;Benutzer;Art\r\n"
                         "04.03.2024 09:20:00;gebucht;B0000000002;AB0001;PACK-02;kschulz;Scan\r\n"
                         "04.03.2024 09:15:00;entfernt;B0000000001;AB0001;;root@localhost;"
                         "au\xDF"
                         "erhalb Pellix\r\n"
                         "04.03.2024 07:01:00;gebucht;B0000000001;AB0001;PACK-01;mmeier;Scan\r\n"));
    // Counts the data rows only: the file has four lines, one of them the header.
    EXPECT_EQ(dialogs->MessageTexts(),
              QStringList{QStringLiteral("Es wurden 3 Zeilen des Verlaufs in die Datei ") +
                          QDir::toNativeSeparators(path) + QStringLiteral(" geschrieben")});
    EXPECT_EQ(QApplication::focusWidget(), w->txtNumber);
}

TEST_F(History, ReportShowsTheRowsAndSavesThemAsPdf) {
    Scan(QStringLiteral("B0000000002"));
    const QString pdf = TmpBase() + QStringLiteral("/verlauf.pdf");
    QFile::remove(pdf);
    // Set up before the click, since by the time the click returns the preview must already have
    // been seen and saved as PDF.
    PreviewCatcher catcher(SaveAsPdf(dialogs->fileNames, pdf));
    QTest::mouseClick(w->cbtReport, Qt::LeftButton);
    ASSERT_EQ(catcher.seen.size(), 1u);
    EXPECT_EQ(catcher.seen[0].owner, w.get());
    EXPECT_TRUE(catcher.seen[0].modal);
    const report::Document& doc = catcher.seen[0].document;
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(TextOf(doc.pages[0], QStringLiteral("lblSubject")),
              QStringLiteral("Kiste B0000000002"));
    // One time for each row of box 2: its creation and the bookings of devices 2 and 1.
    EXPECT_EQ(doc.pages[0].Items(QStringLiteral("txtZeit")).size(), 3u);

    // -layout keeps the cells of a row side by side as on the page, which the search for the
    // pieces in order relies on; the final dash sends the text to standard output.
    const QString text =
        RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Each search starts where the last piece was found, so a piece that only occurs further up
    // counts as missing.
    qsizetype at = 0;
    for (const char* piece : {"Verlauf", "Kiste B0000000002", "Zeit", "Aktion", "Kiste",
                              "Seriennummer", "Platz", "Benutzer", "Art", "04.03.2024 09:20:00",
                              "gebucht", "AB0001", "kschulz", "04.03.2024 07:31:00", "AB0002",
                              "Von - Bis", "04.03.2024 07:30:00", "Kiste angelegt", "Neue Kiste"}) {
        const qsizetype found = text.indexOf(QString::fromUtf8(piece), at);
        EXPECT_GE(found, 0) << "missing or out of order: " << piece << "\n" << text.toStdString();
        // After a miss the position stays, so one missing piece doesn't make the following ones
        // fail as well.
        if (found >= 0) {
            at = found;
        }
    }
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join("|").toStdString();
    // Back from the preview, the next scan goes into the entry.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w->txtNumber; }));
}

// A database without the history table (the plant's tables alone, or the
// table gone) keeps no history: the window says so, and the program's other
// commands are untouched by it.
struct NoHistory : Window {
    // Stays empty when the database has the plant's tables alone, as there is no history table to
    // take away then.
    std::unique_ptr<TestDb::TableAway> away;
    void SetUp() override {
        TestDb::ResetToEmpty();
        if (!TestDb::SpecOnly()) {
            away = std::make_unique<TestDb::TableAway>(QStringLiteral("box_history"));
        }
        // Written with the table already away, so the insert has to work without it. The box must
        // exist, or the scan in the test could be answered as an unknown number.
        testDb.Exec(QStringLiteral("INSERT INTO box (BoxSNr) VALUES ('B0000000001')"));
        Open();
    }
    // The window goes first, then the table is released. Left to the destructors it would be the
    // other way round: this struct's members are destroyed before those of its base, so away would
    // go while the window is still open.
    void TearDown() override {
        w.reset();
        away.reset();
    }
};

TEST_F(NoHistory, TheWindowSaysThatThisDatabaseKeepsNoHistory) {
    const QString text = QStringLiteral(
        "Diese Datenbank führt keinen Verlauf der Buchungen. Packen und alle anderen Befehle "
        "arbeiten wie gewohnt; den Verlauf richtet die IT mit dem Upgrade der Datenbank ein.");
    // Already shown on opening, before anything is scanned.
    EXPECT_EQ(w->lblSubject->text(), text);
    Scan(QStringLiteral("B0000000001"));
    // The same text again as the only message, although the box exists: the missing table is told
    // instead of a lookup result.
    EXPECT_EQ(dialogs->MessageTexts(), QStringList{text});
    EXPECT_TRUE(Grid().empty());
    EXPECT_EQ(QApplication::focusWidget(), w->txtNumber);
}

}  // namespace
