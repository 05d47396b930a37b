// "Seriennummer suchen": its input box, its answers and its error box.
#include "shell/SerialNumberSearch.h"

#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "support/TestDb.h"
#include "support/TestName.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One row of the table. The typed text answers the input box, message must equal the whole text of
// the single message box that follows, and error picks the expected title and icon together.
struct SearchCase {
    const char* name;
    QString typed;
    QString message;
    bool error;  // the critical error box titled "Serienummernsuche"
};

// The answer for input whose shape is refused. A well-formed number that no device carries gets
// kUnknown instead, so the two constants show how far the input came.
const QString kInvalid = QStringLiteral("Ungültiges Seriennummernformat");
const QString kUnknown = QStringLiteral("Unbekannte Seriennummer");

// Cancelling is scripted as an empty answer. The NUL case appends QString(7, QChar(0)) because a
// plain literal would end at its first NUL; with the G it has eight characters, as many as "G' OR
// '1", and both must pass the format check and then match no device.
const SearchCase kCases[] = {
    {"cancelled", "", kInvalid, true},
    {"no device carries it", "AB9999", kUnknown, true},
    {"booked", "AB0001", "Seriennummer: AB0001 ist in der Kiste: B0000000001 verbucht.", false},
    {"in no box", "100001", "Serinnummer ist in keiner Kiste verbucht", false},
    {"two devices, the newer decides", "DF0001",
     "Seriennummer: DF0001 ist in der Kiste: B0000000007 verbucht.", false},
    {"former serial number of a boxed device", "DE0001",
     "Seriennummer: DE0001 ist in der Kiste: B0000000004 verbucht.", false},
    {"lower case", "test", "Serinnummer ist in keiner Kiste verbucht", false},
    {"upper case", "TEST", kInvalid, true},
    {"quotes and comments", "'; DROP TABLE box; --", kInvalid, true},
    {"quotes in a valid shape", "G' OR '1", kUnknown, true},
    {"NUL characters", QStringLiteral("G") + QString(7, QChar(u'\0')), kUnknown, true},
    {"64 KB", QString(65536, u'A'), kInvalid, true},
    {"non-ASCII", "Ä12345", kUnknown, true},
};

// Failures name the case, not its bytes.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class Search : public ::testing::TestWithParam<SearchCase> {
  protected:
    ui::ScopedScriptedDialogs dialogs;
    TestDb testDb;
    void SetUp() override {
        settings::Reload();
        TestDb::ResetToDemo();
    }
};

TEST_P(Search, Case) {
    const SearchCase& c = GetParam();
    // DF0001 was given to device 3104 and later to 3105: each in a box of its own.
    testDb.Exec(
        QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (6, 3104), (7, 3105)"));
    // Taken after the insert above, so that the two added rows don't count as a change made by the
    // search.
    const QString before = TestDb::Checksum();
    dialogs->inputs = {c.typed};
    SearchSerialNumber();

    // Fatal, because the lines below index element 0; the second ASSERT_EQ does the same for
    // messages.
    ASSERT_EQ(dialogs->prompts.size(), 1u);
    EXPECT_EQ(dialogs->prompts[0].prompt,
              QStringLiteral("Geben Sie bitte die zusuchende Seriennummer ein."));
    EXPECT_EQ(dialogs->prompts[0].title, QStringLiteral("Seriennummernsuche"));
    EXPECT_EQ(dialogs->prompts[0].defaultText, QString());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const auto& m = dialogs->messages[0];
    EXPECT_EQ(m.text, c.message);
    EXPECT_EQ(m.buttons, ui::Buttons::Ok);
    EXPECT_EQ(m.title, c.error ? QStringLiteral("Serienummernsuche") : QStringLiteral("Pellix"));
    EXPECT_EQ(m.icon, c.error ? ui::Icon::Critical : ui::Icon::None);
    // The search may only read: even the SQL-like inputs must leave the checksum as it was.
    EXPECT_EQ(TestDb::Checksum(), before);
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, and no name twice.
// Names such as "64 KB" contain blanks, hence the detour through TestName.
INSTANTIATE_TEST_SUITE_P(Cases, Search, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SearchCase>& info) {
                             return TestName(info.param.name);
                         });

// A database error inside the lookup ends in the error box with the driver's text.
TEST(SearchFailure, DatabaseErrorShowsItsDescription) {
    ui::ScopedScriptedDialogs dialogs;
    settings::Reload();
    TestDb::ResetToDemo();
    // A named object, so that it lives until the test ends; an unnamed temporary would be gone
    // before the search runs.
    const TestDb::TableAway away(QStringLiteral("device_box"));
    dialogs->inputs = {QStringLiteral("AB0001")};
    SearchSerialNumber();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].title, QStringLiteral("Serienummernsuche"));
    EXPECT_EQ(dialogs->messages[0].icon, ui::Icon::Critical);
    // Only the table's name is looked for, as the rest of the sentence is the driver's wording.
    EXPECT_TRUE(dialogs->messages[0].text.contains(QLatin1String("device_box")))
        << dialogs->messages[0].text.toStdString();
}

}  // namespace
