// Hostile input through every input of the program: the scan, "Kiste ändern",
// the serial-number search, both range ends, the box list's entries and the
// CSV file's name from the save dialog. For each of the corpus' texts the
// program must not crash, must answer with one of its own messages (or with
// the silence it keeps for an empty entry and a booking that worked), and both
// databases must afterwards hold exactly what the valid bookings wrote.

#include "Figures.h"
#include "GridTyping.h"
#include "HostileCorpus.h"

#include "boxlist/frmBoxList.h"
#include "db/DbClass.h"
#include "formats/Misc.h"
#include "packing/frmAddBox.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "platform/ui/RecordsetGrid.h"
#include "shell/SerialNumberSearch.h"
#include "support/HostProgram.h"
#include "support/PreviewCatcher.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every booking of these tests goes into this box. As it starts out empty, RemoveValidBookings can
// delete all its entries without touching demo data.
constexpr Long kTestBox = 8;  // B0000000008, empty in the demo data
// Limit per call of Drive. Further failures are still counted, just not printed one by one.
constexpr int kMaxReported = 25;

// Totals over all tests of the process. They are globals because each test gets a fixture object
// of its own, while FiguresPrinter reads the sums at the very end.
long long g_tried = 0;
long long g_bad = 0;
long long g_bookings = 0;  // valid bookings the corpus made

bool Matches(const QString& pattern, const QString& text) {
    const QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
    // A shown text may quote an input with a lone surrogate half (Windows keeps
    // it in a path), which the expression engine does not read: matched with
    // it replaced.
    return re.match(QString::fromUtf8(text.toUtf8())).hasMatch();
}

// Exactly one message is accepted; a right text followed by a second message fails.
bool OneOf(const QStringList& allowed, const QStringList& shown) {
    return shown.size() == 1 && allowed.contains(shown.front());
}

// Compared character by character, so a message reworded in the program has to be reworded here as
// well.
const QStringList kScanTexts = {
    QStringLiteral("Ungültiges Seriennummernformat"),
    QStringLiteral("Zu dieser Seriennummer wurde kein Eintrag in der Norda Datenbank gefunden."),
    QStringLiteral("Diese Seriennummer wurde bereits einer Kiste zugewiesen."),
    QStringLiteral("Gerät existiert bereits in einer Kiste"),
    QStringLiteral("Seriennummer wurde bereits bei einer anderen Kiste verwendet")};

// The first four texts are fixed. The last two quote the serial number that was typed, which can
// be anything, so they are matched by pattern.
bool IsRangeText(const QString& text) {
    return text == QStringLiteral("Ungültiges Seriennummernformat") ||
           text == QStringLiteral("Anfangswert muss kleiner und ungleich dem Endwert sein!") ||
           text == QStringLiteral("Gerät existiert bereits in einer Kiste") ||
           text == QStringLiteral(
                       "Anfangs- und Endwert müssen zwischen -2147483648 und 2147483647 liegen!") ||
           Matches(QStringLiteral(
                       "^Zu dieser Seriennummer: .* wurde kein Eintrag in der Norda Datenbank "
                       "gefunden\\.$"),
                   text) ||
           Matches(
               QStringLiteral("^Seriennummer .* wurde bereits bei einer anderen Kiste verwendet$"),
               text);
}

class HostileInput : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_corpus = reliability::HostileCorpus(); }

    void SetUp() override {
        settings::Reload();
        TestDb::ResetToDemo();
        TestDb db;
        // The highest device key of the demo data. Any device above it was registered during the
        // test.
        m_lastDevice = db.Scalar(QStringLiteral("SELECT MAX(ID) FROM device")).toLongLong();
    }
    void TearDown() override { DbClass::ReleaseInstance(); }

    // Runs every text of the corpus through `run`, judges what was shown with
    // `acceptable`, then checks that the databases hold nothing but the valid
    // bookings into the test box.
    void Drive(const QString& entry, const std::function<void(const QString&)>& run,
               const std::function<bool(const QString&, const QStringList&)>& acceptable) {
        // Taken once per Drive and not per text, so a difference at the end tells which entry
        // caused it but not which input.
        const QString before = TestDb::Checksum();
        int bad = 0;
        for (const reliability::HostileInput& input : s_corpus) {
            // Without this, messages of the text before would be judged as answers to this one.
            dialogs->Clear();
            run(input.text);
            const QStringList shown = dialogs->MessageTexts();
            ++g_tried;
            if (!acceptable(input.text, shown)) {
                ++bad;
                if (bad <= kMaxReported) {
                    ADD_FAILURE()
                        << entry.toStdString() << " [" << input.family.toStdString() << "] "
                        << reliability::Printable(input.text).toStdString() << " -> "
                        << reliability::Printable(shown.join(QStringLiteral(" | "))).toStdString();
                }
            }
        }
        g_bad += bad;
        EXPECT_EQ(bad, 0) << entry.toStdString() << ": inputs without a proper answer";
        // Has to come before the comparison, since permitted bookings change the checksum too. It
        // also empties the test box again for the next Drive of the same test; RangeEnds runs
        // three.
        RemoveValidBookings(entry);
        EXPECT_EQ(TestDb::Checksum(), before) << entry.toStdString() << " changed the databases";
    }

    // Takes out what valid bookings wrote: the test box's entries and the
    // devices registered on their first scan. Each must be a valid serial number.
    void RemoveValidBookings(const QString& entry) {
        TestDb db;
        for (const TestDb::Row& row : db.Rows(
                 QStringLiteral("SELECT s.SerialNumber FROM device_box b JOIN "
                                "device_serialnumber s ON s.DeviceID = b.DevID WHERE b.BoxID = %1")
                     .arg(kTestBox))) {
            EXPECT_TRUE(Misc::IsValidSerNr(ado::Variant(row.at(0))))
                << entry.toStdString() << " booked "
                << reliability::Printable(row.at(0)).toStdString();
            ++g_bookings;
        }
        for (const TestDb::Row& row : db.Rows(
                 QStringLiteral("SELECT SerialNumber FROM device_serialnumber WHERE DeviceID > %1")
                     .arg(m_lastDevice))) {
            EXPECT_TRUE(Misc::Is75878SerNr(ado::Variant(row.at(0))))
                << entry.toStdString() << " registered "
                << reliability::Printable(row.at(0)).toStdString();
        }
        db.Exec(QStringLiteral("DELETE FROM device_box WHERE BoxID = %1").arg(kTestBox));
        db.Exec(QStringLiteral("DELETE r FROM serialnumber_registration r JOIN "
                               "device_serialnumber s ON s.SerialNumber = r.SerialNumber "
                               "WHERE s.DeviceID > %1")
                    .arg(m_lastDevice));
        db.Exec(QStringLiteral("DELETE FROM device_serialnumber WHERE DeviceID > %1")
                    .arg(m_lastDevice));
        db.Exec(QStringLiteral("DELETE FROM device WHERE ID > %1").arg(m_lastDevice));
    }

    static inline std::vector<reliability::HostileInput> s_corpus;
    // Takes the place of real dialogs: it records the messages and answers input boxes from
    // `inputs` and file dialogs from `fileNames`.
    ui::ScopedScriptedDialogs dialogs;
    long long m_lastDevice = 0;
};

TEST_F(HostileInput, CorpusIsLargeAndCoversEveryFamily) {
    EXPECT_GE(s_corpus.size(), 500u);
    QStringList families;
    for (const auto& input : s_corpus) {
        if (!families.contains(input.family)) {
            families << input.family;
        }
    }
    // The ten are quotes, comments, semicolons, backslashes, wildcards, control, 64KB,
    // invalid-utf8, bidi-combining and one-off. A family added to the corpus needs this number
    // raised.
    EXPECT_EQ(families.size(), 10) << families.join(u',').toStdString();
}

TEST_F(HostileInput, Scan) {
    // One editor serves the whole corpus, so whatever state a text leaves behind meets the next
    // one.
    frmAddBox editor;
    editor.SetBoxID(kTestBox);
    ASSERT_TRUE(reliability::ShowActive(&editor));
    Drive(
        QStringLiteral("scan"),
        [&](const QString& text) {
            if (!reliability::TypeAndEnter(editor.grdDataGrid, text)) {
                // Goes to the scripted dialogs like a message of the program. It is in no list of
                // accepted answers, so the text is reported as a failure with this as the reason.
                ui::MsgBox(QStringLiteral("(no cell editor)"));
            }
        },
        [](const QString& text, const QStringList& shown) {
            if (shown.isEmpty()) {  // nothing for an empty row; a booking says nothing either
                return text.isEmpty() || Misc::IsValidSerNr(ado::Variant(text));
            }
            return OneOf(kScanTexts, shown);
        });
}

TEST_F(HostileInput, ChangeBox) {
    Drive(
        QStringLiteral("Kiste ändern"),
        [&](const QString& text) {
            dialogs->inputs = {text};
            // Safety net: an editor that stays open would block the run.
            QTimer safety;
            // ChangeBoxCommand returns only when its modal editor is closed. The timer fires
            // inside that editor's event loop after ten seconds, records a text no judge accepts
            // and closes the window. If the command returns earlier, the timer is destroyed with
            // this scope and never fires.
            safety.setSingleShot(true);
            QObject::connect(&safety, &QTimer::timeout, [] {
                if (QWidget* w = QApplication::activeModalWidget()) {
                    ui::MsgBox(QStringLiteral("(editor stayed open)"));
                    w->close();
                }
            });
            safety.start(10000);
            ChangeBoxCommand(nullptr);
        },
        [](const QString& text, const QStringList& shown) {
            // The corpus contains no bare box number, only ones with something attached, so every
            // text but the empty one must be unknown.
            return text.isEmpty() ? shown.isEmpty()
                                  : shown == QStringList{QStringLiteral("Kistennummer unbekannt")};
        });
}

TEST_F(HostileInput, Search) {
    Drive(
        QStringLiteral("search"),
        [&](const QString& text) {
            dialogs->inputs = {text};
            SearchSerialNumber();
        },
        [](const QString& text, const QStringList& shown) {
            // Silence is never accepted here, not even for the empty text. A hit must quote the
            // input unchanged: for 123456 the message has to begin "Seriennummer: 123456 ist in
            // der Kiste: ". Which box follows is not checked.
            return OneOf({QStringLiteral("Ungültiges Seriennummernformat"),
                          QStringLiteral("Unbekannte Seriennummer"),
                          QStringLiteral("Serinnummer ist in keiner Kiste verbucht")},
                         shown) ||
                   (shown.size() == 1 &&
                    shown.front().startsWith(QStringLiteral("Seriennummer: ") + text +
                                             QStringLiteral(" ist in der Kiste: ")));
        });
}

TEST_F(HostileInput, RangeEnds) {
    frmAddBox editor;
    editor.SetBoxID(kTestBox);
    ASSERT_TRUE(reliability::ShowActive(&editor));
    // The hostile text as the start, as the end, and as both; the other end a
    // serial number of the demo data.
    const struct {
        const char* name;
        std::function<QStringList(const QString&)> ends;
    } positions[] = {
        {"range start",
         [](const QString& t) {
             return QStringList{t, QStringLiteral("100300")};
         }},
        {"range end",
         [](const QString& t) {
             return QStringList{QStringLiteral("100001"), t};
         }},
        {"range both",
         [](const QString& t) {
             return QStringList{t, t};
         }},
    };
    for (const auto& position : positions) {
        // Declared outside both functions because they share it: the first fills it for each text,
        // the second reads it to judge the answer.
        QStringList ends;
        Drive(
            QString::fromLatin1(position.name),
            [&](const QString& text) {
                ends = position.ends(text);
                // The button asks twice, for the start and then for the end, and the answers are
                // used in this order.
                dialogs->inputs = {ends[0], ends[1]};
                editor.cbtAddSequenz->click();
            },
            [&](const QString&, const QStringList& shown) {
                if (shown.isEmpty()) {  // the whole range was booked
                    // No message means a booking, which is right only if both ends are valid. One
                    // hostile end has to be answered by a text.
                    return Misc::IsValidSerNr(ado::Variant(ends[0])) &&
                           Misc::IsValidSerNr(ado::Variant(ends[1]));
                }
                return shown.size() == 1 && IsRangeText(shown.front());
            });
        // A refused range must not leave its transaction open, or the bookings of the next
        // position would run inside it.
        EXPECT_EQ(DbClass::Instance().TransCount, 0);
    }
}

TEST_F(HostileInput, BoxListEntries) {
    frmBoxList list;
    ASSERT_TRUE(reliability::ShowActive(&list));
    Drive(
        QStringLiteral("box list"),
        [&](const QString& text) {
            // The text before can leave the list without a current row and with the add button
            // disabled. Only a click into the grid then gives a cell to type into.
            if (!list.cmdAdd->isEnabled() && list.grdDataGrid->CurrentRow() < 0) {
                // As a worker does after a message that left no entry open.
                QTest::mouseClick(list.grdDataGrid->viewport(), Qt::LeftButton);
            }
            // Asked again after the click, not as its alternative, because the click may have
            // changed the button's state. If it is still disabled, the typing goes into the row
            // that is open.
            if (list.cmdAdd->isEnabled()) {
                list.cmdAdd->click();  // the entry before was taken out again
            }
            if (!reliability::TypeAndEnter(list.grdDataGrid, text)) {
                ui::MsgBox(QStringLiteral("(no cell editor)"));
            }
        },
        [](const QString& text, const QStringList& shown) {
            return text.isEmpty() ? shown.isEmpty()
                                  : shown == QStringList{QStringLiteral("Kistennummer unbekannt")};
        });
}

TEST_F(HostileInput, CsvFileNames) {
    frmBoxList list;
    ASSERT_TRUE(reliability::ShowActive(&list));
    ASSERT_TRUE(reliability::TypeAndEnter(list.grdDataGrid, QStringLiteral("B0000000001")));
    ASSERT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Drive(
        QStringLiteral("CSV file name"),
        [&](const QString& text) {
            // Any name the dialog may hand back, kept inside the test's folder.
            QString name = text;
            name.replace(u'/', u'_');
            dialogs->fileNames = {dir.path() + u'/' + name};
            list.cbtMkCVSFile->click();
#ifdef _WIN32
            // Wine lists a name that begins with U+FEFF without it, and cannot
            // remove the file by that name: the files go from the Linux side.
            RunHostProgram(
                QStringLiteral("find"),
                {dir.path(), QStringLiteral("-maxdepth"), QStringLiteral("1"),
                 QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-delete")});
#else
            QDir folder(dir.path());
            for (const QString& f : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                folder.remove(f);
            }
#endif
        },
        [](const QString&, const QStringList& shown) {
            return shown.size() == 1 &&
                   (Matches(QStringLiteral("^Es wurden 30 Seriennummern in die Datei .*_SNR\\.csv "
                                           "geschrieben$"),
                            shown.front()) ||
                    Matches(
                        QStringLiteral("^Die Datei .* konnte nicht geschrieben werden \\(.*\\)\\. "
                                       "Eine vorhandene Datei bleibt unverändert\\.$"),
                        shown.front()) ||
                    Matches(
                        QStringLiteral("^Die Datei .* konnte nicht gelesen werden \\(.*\\)\\.$"),
                        shown.front()) ||
                    shown.front() ==
                        QStringLiteral(
                            "Fehler beim Öffnen des Dialoges oder Klick auf 'Abbrechen'"));
        });
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The board number of the package report and the customer part number of the
// consignment document: typed into an input box, printed as typed.
TEST_F(HostileInput, ReportInputs) {
    frmBoxList list;
    ASSERT_TRUE(reliability::ShowActive(&list));
    ASSERT_TRUE(reliability::TypeAndEnter(list.grdDataGrid, QStringLiteral("B0000000001")));
    ASSERT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    const struct {
        const char* name;
        QPushButton* frmBoxList::*button;
        const char* label;
    } inputs[] = {
        {"board number", &frmBoxList::cbtSerNrReportStandart, "lblPCBNr"},
        {"customer part number", &frmBoxList::cbtSerNrReportKelvo, "lblKdsNR"},
    };
    for (const auto& input : inputs) {
        const QString label = QString::fromLatin1(input.label);
        PreviewCatcher catcher;
        bool previewShown = false;
        Drive(
            QString::fromLatin1(input.name),
            [&](const QString& text) {
                const std::size_t before = catcher.seen.size();
                dialogs->inputs = {text};
                (list.*input.button)->click();
                previewShown = catcher.seen.size() == before + 1;
            },
            [&](const QString& text, const QStringList& shown) {
                return shown.isEmpty() && previewShown && catcher.LastText(label) == text;
            });
    }
}

class FiguresPrinter : public ::testing::Environment {
  public:
    void TearDown() override {
        // Runs after the last test, when the totals are complete. The corpus is built anew, which
        // gives the same size and works even if a filter left out the whole suite. In a full run
        // inputs_tried is ten times the corpus, one round for each Drive.
        reliability::PrintFigures(QStringLiteral("hostile_input"),
                                  {{QStringLiteral("corpus"),
                                    static_cast<long long>(reliability::HostileCorpus().size())},
                                   {QStringLiteral("inputs_tried"), g_tried},
                                   {QStringLiteral("inputs_without_proper_answer"), g_bad},
                                   {QStringLiteral("valid_bookings"), g_bookings}});
    }
};

// The initialiser registers the environment before main starts the tests. GoogleTest owns the
// object from then on and deletes it itself.
const auto* const g_figures = ::testing::AddGlobalTestEnvironment(new FiguresPrinter);

}  // namespace
