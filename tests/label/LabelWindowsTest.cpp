// The label in the windows, through the real widgets against the private
// database: "Etikett drucken" in the box editor, the label after "Neue Kiste
// anlegen", and a scanned label in "Kiste ändern", the box list and the search.
#include "packing/PackingTestSupport.h"

#include "boxlist/ReportTestSupport.h"
#include "boxlist/frmBoxList.h"
#include "platform/report/ReportPreview.h"
#include "shell/SerialNumberSearch.h"
#include "support/HostProgram.h"
#include "support/TmpBase.h"
#include "support/WindowWatch.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace packing_test;

namespace {

QString ItemText(const report::ReportPreview& preview, const char* control) {
    const report::PlacedItem* item =
        preview.document().pages.at(0).Item(QString::fromLatin1(control));
    return item ? item->text : QStringLiteral("<none>");
}

using LabelButton = EditorFixture;

// The click on cbtPrintLabel returns only after the preview has been shown, so the checks of the
// preview run in the catcher's handler and the checks after the click see the finished result. The
// saved PDF is then rasterised and its barcode decoded, which tests the bars themselves and not
// just the text beside them.
TEST_F(LabelButton, PrintsTheOpenBoxWithItsCountThroughThePreview) {
    // The doubled backslash writes the two characters \n into the settings file, not a line break.
    // Of this footer the label is expected to show only the part before it, "Muster Elektronik
    // GmbH".
    const ScopedSettingsFile company(ServerSettingsWith(QStringLiteral(
        "[Report]\nCompanyFooter=\"Muster Elektronik GmbH\\nIndustriestraße 5\"\n")));
    Open(1);
    EXPECT_EQ(editor->cbtPrintLabel->text(), QStringLiteral("Etikett drucken"));
    EXPECT_TRUE(editor->cbtPrintLabel->isEnabled());
    // Below "Von - Bis Eingabe", as wide as the buttons above it.
    EXPECT_EQ(editor->cbtPrintLabel->x(), editor->cbtAddSequenz->x());
    EXPECT_EQ(editor->cbtPrintLabel->width(), editor->cbtAddSequenz->width());
    // QRect::bottom() is the last pixel row inside the widget, so a strictly greater y means that
    // the two buttons share no row.
    EXPECT_GT(editor->cbtPrintLabel->y(), editor->cbtAddSequenz->geometry().bottom());
    EXPECT_LT(editor->cbtPrintLabel->geometry().bottom(), editor->picButtons->y());

    // The printer last used for labels is offered first.
    ASSERT_TRUE(settings::Remember(settings::kLabelPrinter, QStringLiteral("Zebra-Versand")));
    const QString pdf = TmpBase() + QStringLiteral("/label-B0000000001.pdf");
    // A PDF left by an earlier run would satisfy the QFile::exists check below even if nothing was
    // saved this time.
    QFile::remove(pdf);
    dialogs->fileNames = {pdf};
    const QString before = TestDb::Checksum();
    // Has to exist before the click, because the preview comes and goes while the click is being
    // handled.
    PreviewCatcher watch([&](report::ReportPreview& preview) {
        EXPECT_TRUE(preview.isModal());
        EXPECT_EQ(preview.parentWidget(), editor.get());
        EXPECT_EQ(preview.windowTitle(), QStringLiteral("Etikett B0000000001"));
        EXPECT_EQ(preview.PageCount(), 1);
        EXPECT_EQ(ItemText(preview, "txtBoxSNr"), QStringLiteral("B0000000001"));
        EXPECT_EQ(ItemText(preview, "txtCount"), QStringLiteral("Anzahl: 30"));
        EXPECT_EQ(ItemText(preview, "lblCompany"), QStringLiteral("Muster Elektronik GmbH"));
        EXPECT_EQ(preview.PrinterName(), QStringLiteral("Zebra-Versand"));
        QTest::mouseClick(preview.findChild<QPushButton*>(QStringLiteral("btnSavePdf")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(editor->cbtPrintLabel, Qt::LeftButton);
    EXPECT_EQ(watch.seen.size(), 1u);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();

    // The saved label reads back as the box's number.
    ASSERT_TRUE(QFile::exists(pdf));
    const QString png = TmpBase() + QStringLiteral("/label-B0000000001");
    // With -singlefile pdftoppm adds no page number to the name, so the image is exactly png +
    // ".png", the name passed to zbarimg next.
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("203"), QStringLiteral("-gray"),
             QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, png});
    // --raw leaves out the symbology prefix and -q the statistics, so only the decoded text and a
    // line end remain; trimmed() takes off the latter.
    EXPECT_EQ(RunTool(QStringLiteral("zbarimg"),
                      {QStringLiteral("--raw"), QStringLiteral("-q"), png + QStringLiteral(".png")})
                  .trimmed(),
              QStringLiteral("B0000000001"));

    // Nothing changed; the next scan goes into the box.
    EXPECT_EQ(TestDb::Checksum(), before);
    // The checksum has to be compared before this point: the scan that follows books device 100001
    // into box 1 and so changes the database on purpose.
    ExpectReadyForNextScan();
    Scan(QStringLiteral("100001"));
    EXPECT_EQ(BoxOf(QStringLiteral("100001")), QStringLiteral("1"));
}

TEST_F(LabelButton, RefusesWithAMessageAndChangesNothing) {
    // An empty settings string means that no settings file is put in place for the case, and an
    // empty meanwhile that nothing happens between opening and printing. The message is compared
    // as a beginning, not as the whole text.
    struct Case {
        const char* name;
        Long box;
        QString settings;
        std::function<void(TestDb&)> meanwhile;  // after the box was opened
        QString message;
    };
    const Case cases[] = {
        {"box without devices",
         8,
         QString(),
         {},
         QStringLiteral("Die Kiste B0000000008 enthält noch keine Geräte; für sie wird kein "
                        "Etikett gedruckt. Bitte zuerst die Geräte einscannen.")},
        {"box removed at another station", 7, QString(),
         [](TestDb& db) {
             // The rows that refer to box 7 go first and the box itself last, an order that also
             // holds where foreign keys guard the tables.
             db.Exec(QStringLiteral("DELETE FROM device_box WHERE BoxID = 7"));
             db.Exec(QStringLiteral("DELETE FROM box_info WHERE Box_ID = 7"));
             db.Exec(QStringLiteral("DELETE FROM box WHERE BoxID = 7"));
         },
         QStringLiteral("Kistennummer unbekannt")},
        {"label too small",
         1,
         QStringLiteral("[Label]\nWidthMm=30\nHeightMm=20\n"),
         {},
         QStringLiteral("Das Etikett ist mit 30 × 20 mm zu klein für einen lesbaren Strichcode. "
                        "Das kleinste Etikett ist ")},
        {"label size not a number",
         1,
         QStringLiteral("[Label]\nWidthMm=breit\n"),
         {},
         QStringLiteral("Die Etikettengröße in den Einstellungen ist keine Zahl von Millimetern: "
                        "Label/WidthMm = „breit“.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the demo data, since the case before may have deleted a box, and
        // with no recorded messages, since exactly one is expected per case.
        TestDb::ResetToDemo();
        dialogs->Clear();
        // Held by a pointer declared in the loop body, so that the settings last until the end of
        // the round, through both opening and printing, and do not reach the next case.
        std::unique_ptr<ScopedSettingsFile> scoped;
        if (!c.settings.isEmpty()) {
            scoped = std::make_unique<ScopedSettingsFile>(ServerSettingsWith(c.settings));
        }
        Open(c.box);
        // The button stays enabled even for the box without devices: the refusal comes as a
        // message on the click, not as a greyed button.
        EXPECT_TRUE(editor->cbtPrintLabel->isEnabled());
        if (c.meanwhile) {
            c.meanwhile(testDb);
        }
        // Taken after meanwhile has run, so that the deletion by the other station does not count
        // as a change made by the click.
        const QString before = TestDb::Checksum();
        PreviewCatcher watch;
        QTest::mouseClick(editor->cbtPrintLabel, Qt::LeftButton);
        EXPECT_EQ(watch.seen.size(), 0u);
        ASSERT_EQ(dialogs->messages.size(), 1u);
        // The text for the label that is too small goes on with the smallest possible size; the
        // expected text stops just before it, so this test does not depend on that size.
        EXPECT_TRUE(dialogs->messages[0].text.startsWith(c.message))
            << dialogs->messages[0].text.toStdString();
        EXPECT_EQ(dialogs->messages[0].title, QStringLiteral("Pellix"));
        EXPECT_EQ(TestDb::Checksum(), before);
        ExpectReadyForNextScan();
        // Closes this case's editor while its settings still apply and before the next round
        // resets the database beneath it.
        editor.reset();
    }
}

// A database error while the label is made: the driver's text, no preview.
TEST_F(LabelButton, DatabaseErrorShowsItsDescription) {
    Open(1);
    // The table goes only once the box is open, so that the error falls into the making of the
    // label and not into the loading of the editor.
    const TestDb::TableAway away(QStringLiteral("device_box"));
    PreviewCatcher watch;
    QTest::mouseClick(editor->cbtPrintLabel, Qt::LeftButton);
    EXPECT_EQ(watch.seen.size(), 0u);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    // Only the table's name is looked for, as the rest of the wording belongs to the driver and
    // the server.
    EXPECT_TRUE(dialogs->messages[0].text.contains(QLatin1String("device_box")))
        << dialogs->messages[0].text.toStdString();
    EXPECT_TRUE(FocusInGrid(*editor));
}

#ifdef _WIN32
// Windows prints through its own print dialog, which does not open on a
// workstation without a printer (as under Wine): the worker is told so, in
// German, instead of nothing happening.
TEST_F(LabelButton, PrintWithoutAPrinterTellsWhatToDoAndChangesNothing) {
    // With a printer set up, the print button would open the system's dialog, which nothing in
    // this test answers.
    ASSERT_TRUE(QPrinterInfo::availablePrinterNames().isEmpty()) << "a printer is set up here";
    const ScopedSettingsFile scoped{ServerSettingsWith(QString())};
    Open(1);
    const QString before = TestDb::Checksum();
    PreviewCatcher watch([&](report::ReportPreview& preview) {
        QTest::mouseClick(preview.findChild<QPushButton*>(QStringLiteral("btnPrint")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(editor->cbtPrintLabel, Qt::LeftButton);
    EXPECT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(dialogs->MessageTexts(),
              QStringList{QStringLiteral(
                  "Es ist kein Drucker eingerichtet: „Etikett B0000000001“ kann nicht gedruckt "
                  "werden. Bitte einen Drucker einrichten lassen oder das Dokument als PDF "
                  "speichern.")});
    // Nothing was printed, so no printer may be kept as the one last used for labels.
    EXPECT_EQ(settings::Remembered(settings::kLabelPrinter), QString());
    EXPECT_EQ(TestDb::Checksum(), before);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    ExpectReadyForNextScan();
}
#else
// The print dialog of the label's preview, answered as a worker does: print
// into a file of a folder that is gone once the dialog is closed, as a share
// or a printer can go between choosing it and printing.
TEST_F(LabelButton, FailedPrintTellsWhatHappenedAndChangesNothing) {
    const ScopedSettingsFile scoped{ServerSettingsWith(QString())};
    Open(1);
    // Only the subfolder "gone" is deleted during the test; the temporary folder around it is
    // removed by QTemporaryDir at the end.
    QTemporaryDir dir(TmpBase() + QStringLiteral("/print-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(folder));
    bool asked = false;
    // The handler may be called again for a dialog that is still open; the flag lets it answer
    // once only, and shows afterwards that the dialog came up at all.
    const WindowWatch<QPrintDialog> dialogWatch([&](QPrintDialog& dialog) {
        if (asked) {
            return;
        }
        asked = true;
        // The widgets are found by object name and type inside Qt's own dialog. If one is missing,
        // the dialog is rejected, as it would otherwise stay open and block the test.
        auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        if (!file || !buttons || !buttons->button(QDialogButtonBox::Ok)) {
            ADD_FAILURE() << "no file name or print button in the print dialog";
            dialog.reject();
            return;
        }
        file->setText(folder + QStringLiteral("/label.pdf"));
        // The folder must exist while the dialog takes the file name and be gone when printing
        // starts. The accepted signal falls between the two, so the connection has to be made
        // before the click on OK.
        QObject::connect(&dialog, &QDialog::accepted, [&] { QDir(folder).removeRecursively(); });
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    const QString before = TestDb::Checksum();
    PreviewCatcher watch([&](report::ReportPreview& preview) {
        QTest::mouseClick(preview.findChild<QPushButton*>(QStringLiteral("btnPrint")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(editor->cbtPrintLabel, Qt::LeftButton);
    EXPECT_TRUE(asked);
    EXPECT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(dialogs->MessageTexts(),
              QStringList{QStringLiteral(
                  "Der Druck ist fehlgeschlagen: „Etikett B0000000001“ wurde nicht gedruckt. "
                  "Bitte den Drucker prüfen (eingeschaltet, Papier, Verbindung) und noch einmal "
                  "drucken.")});
    EXPECT_EQ(settings::Remembered(settings::kLabelPrinter), QString());
    EXPECT_EQ(TestDb::Checksum(), before);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    ExpectReadyForNextScan();
}
#endif

// For the commands of the main window, which open the editor themselves and return only when it is
// closed. A test therefore calls CloseEditorWhenUp first and the command after it: the timer runs
// inside the editor's event loop, hands the editor to the test's function and closes it, which
// lets the command return.
struct LabelCommands : EditorFixture {
    QWidget mainWindow;
    // Closes the editor once it is up and no preview is open; fails after 10 s.
    void CloseEditorWhenUp(std::function<void(frmAddBox&)> inside) {
        // Owned by mainWindow, so the timer ends with the fixture. The function is captured by
        // value because it runs long after this call has returned.
        auto* poll = new QTimer(&mainWindow);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, &mainWindow, [this, poll, inside] {
            frmAddBox& e = frmAddBox::Instance(&mainWindow);
            // A label preview above the editor is then the active modal widget, so the poll waits
            // until it is gone. The active window is required too, because the tests check the
            // keyboard focus.
            if (!e.isVisible() || QApplication::activeModalWidget() != &e || !e.isActiveWindow()) {
                return;
            }
            // Stopped before the test's function is called: that function may open a preview with
            // an event loop of its own, in which the timer would fire again and enter this handler
            // a second time.
            poll->stop();
            inside(e);
            e.close();
        });
        poll->start();
        // Without this limit an editor that never becomes the active window would keep the
        // command, and with it the test, waiting for ever.
        QTimer::singleShot(10000, &mainWindow, [this] {
            if (frmAddBox::Instance(&mainWindow).isVisible()) {
                ADD_FAILURE() << "the editor did not close";
                frmAddBox::Instance(&mainWindow).close();
            }
        });
    }
};

// The preview comes up before the poll finds the editor free, so the label's texts are kept in
// variables and compared with the editor's box number only after the command has returned.
TEST_F(LabelCommands, NewBoxShowsItsLabelAtOnceWhenSet) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "PrintOnNewBox=true" : "default");
        const ScopedSettingsFile scoped(
            ServerSettingsWith(on ? QStringLiteral("[Label]\nPrintOnNewBox=true\n") : QString()));
        mainWindow.show();
        QString shownBox;
        QString shownCount;
        PreviewCatcher watch([&](report::ReportPreview& preview) {
            shownBox = ItemText(preview, "txtBoxSNr");
            shownCount = ItemText(preview, "txtCount");
        });
        bool seen = false;
        QString made;
        CloseEditorWhenUp([&](frmAddBox& e) {
            seen = true;
            made = e.lblBoxNRVal->text();
            EXPECT_TRUE(FocusInGrid(e));
            EXPECT_TRUE(e.cbtPrintLabel->isEnabled());
        });
        NewBoxCommand(&mainWindow);
        EXPECT_TRUE(seen);
        EXPECT_EQ(watch.seen.size(), on ? 1u : 0u);
        if (on) {
            EXPECT_EQ(shownBox, made);
            // The label of a new box is shown with a count of 0, whereas the button in the editor
            // refuses a box without devices.
            EXPECT_EQ(shownCount, QStringLiteral("Anzahl: 0"));
        }
        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    }
}

// A full pallet of small parts: more devices than a 16-bit count holds. The
// box opens with its count, and its label says how many.
TEST_F(LabelCommands, BoxBeyondA16BitCountOpensAndGetsItsLabel) {
    // Two more than 32767, the largest signed 16-bit value; cut to 16 bits it would read -32767,
    // so a wrong count shows clearly.
    constexpr int kDevices = 32769;
    TestDb::AdminExec(
        QStringLiteral("INSERT INTO testlog.box (BoxID, BoxSNr) VALUES "
                       "(900, 'B0000000900')"));
    // seq_1_to_N is a virtual table of MariaDB's sequence engine with the rows 1 to N, so one
    // statement makes all the devices, with the keys 1000001 to 1032769.
    TestDb::AdminExec(QStringLiteral("INSERT INTO testlog.device (ID, ValidFlag) SELECT "
                                     "1000000 + seq, 1 FROM seq_1_to_%1")
                          .arg(kDevices));
    // LPAD fills the sequence to five digits behind a 6: 1 becomes 600001 and 32769 becomes
    // 632769, each device having a number of its own.
    TestDb::AdminExec(QStringLiteral("INSERT INTO testlog.device_serialnumber (DeviceID, "
                                     "SerialNumber) SELECT 1000000 + seq, CONCAT('6', "
                                     "LPAD(seq, 5, '0')) FROM seq_1_to_%1")
                          .arg(kDevices));
    TestDb::AdminExec(QStringLiteral("INSERT INTO testlog.device_box (BoxID, DevID) SELECT "
                                     "900, 1000000 + seq FROM seq_1_to_%1")
                          .arg(kDevices));
    mainWindow.show();
    dialogs->inputs = {QStringLiteral("B0000000900")};
    QString shownCount;
    QString labelCount;
    qsizetype rows = 0;
    CloseEditorWhenUp([&](frmAddBox& e) {
        shownCount = e.lblCountVal->text();
        rows = ListTexts(e).size();
        // Created inside the poll's handler, so it only watches the preview opened by the click
        // below. Rejecting the preview lets that click return, after which the editor is closed.
        PreviewCatcher watch([&](report::ReportPreview& preview) {
            labelCount = ItemText(preview, "txtCount");
            preview.reject();
        });
        QTest::mouseClick(e.cbtPrintLabel, Qt::LeftButton);
    });
    ChangeBoxCommand(&mainWindow);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(shownCount, QString::number(kDevices));
    EXPECT_EQ(rows, kDevices + 1);  // and the empty row for the next scan
    EXPECT_EQ(labelCount, QStringLiteral("Anzahl: %1").arg(kDevices));
}

// A scanner sends the characters and Enter; "Kiste ändern" gets them through
// its input box.
TEST_F(LabelCommands, ChangeBoxTakesTheScannedLabelAsTheTypedNumber) {
    mainWindow.show();
    // The cases fix what is tolerated around a number: the prefix ]C0, blanks on either side and a
    // small b. The digits must still match in full: B00000001 has eight instead of ten and is not
    // filled up to box 1.
    const struct {
        QString entry;
        Long box;  // 0: unknown
    } cases[] = {
        {QStringLiteral("B0000000001"), 1},    {QStringLiteral("]C0B0000000001"), 1},
        {QStringLiteral(" B0000000002 "), 2},  {QStringLiteral("b0000000003"), 3},
        {QStringLiteral("]C0B9999999999"), 0}, {QStringLiteral("]C0B00000001"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        dialogs->Clear();
        dialogs->inputs = {c.entry};
        // No box has this key, so a known number whose editor never came up fails the comparison.
        Long opened = -1;
        CloseEditorWhenUp([&](frmAddBox& e) { opened = e.CurrentBoxID(); });
        ChangeBoxCommand(&mainWindow);
        if (c.box != 0) {
            EXPECT_EQ(opened, c.box);
            EXPECT_TRUE(dialogs->messages.empty());
        } else {
            EXPECT_EQ(dialogs->MessageTexts(),
                      QStringList{QStringLiteral("Kistennummer unbekannt")});
        }
    }
}

// Types into the real list instead of scripting an input box, once with each key that may end an
// entry, Return and Tab. Prefix and leading blank must be gone from the stored numbers.
TEST_F(LabelCommands, BoxListTakesTheScannedLabelAsTheTypedNumber) {
    frmBoxList w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // The focus widget is asked for anew at each key, because ending an entry can move the focus,
    // and the next characters must go where a scanner's would.
    auto scan = [](const QString& text, Qt::Key end) {
        for (QChar c : text) {
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
        QTest::keyClick(QApplication::focusWidget(), end);
    };
    scan(QStringLiteral("]C0B0000000001"), Qt::Key_Return);
    scan(QStringLiteral(" B0000000007"), Qt::Key_Tab);
    scan(QStringLiteral("B0000000002"), Qt::Key_Return);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    ado::Recordset& boxes = w.adoPrimaryRS();
    ASSERT_EQ(boxes.RecordCount(), 4);  // three boxes, then the empty entry for the next
    EXPECT_EQ(boxes.ValueAt(0, 0).ToText(), QStringLiteral("B0000000001"));
    EXPECT_EQ(boxes.ValueAt(1, 0).ToText(), QStringLiteral("B0000000007"));
    EXPECT_EQ(boxes.ValueAt(2, 0).ToText(), QStringLiteral("B0000000002"));
    // Box 1 holds 30 devices, box 7 one, box 2 31.
    EXPECT_EQ(w.grdSerNrList->model()->rowCount(), 62);
}

// A box number is no device serial number, so the search refuses it. What counts is that the
// prefixed entry gets the very same answer as the typed one.
TEST_F(LabelCommands, SearchAnswersTheScannedLabelAsTheTypedNumber) {
    QStringList answers;
    for (const QString& entry : {QStringLiteral("B0000000001"), QStringLiteral("]C0B0000000001")}) {
        dialogs->Clear();
        dialogs->inputs = {entry};
        SearchSerialNumber();
        // All messages of a search are joined into one answer, so an additional message would also
        // make the comparison fail.
        answers << dialogs->MessageTexts().join(u'|');
    }
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(answers[0], QStringLiteral("Ungültiges Seriennummernformat"));
}

}  // namespace
