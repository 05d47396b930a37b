// The commands the program sends to the server for one scan and for a range,
// counted in the server's general log: on a link with a round trip of its own
// per command they are what a scan or a range costs beyond the server's work.
#include "PackingTestSupport.h"

#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "support/GeneralLog.h"
#include "support/TestDb.h"

#include <QLabel>
#include <QPushButton>

using namespace packing_test;

namespace {

// Every command of the program's sessions (the test-log account) while it
// lives: statements sent, prepared and run, closed, log-ins and log-offs.
class CommandLog {
  public:
    int Count() const { return static_cast<int>(Program().size()); }
    // The commands, one a line, for the message of a failed check.
    std::string Listing() const {
        QStringList lines;
        for (const GeneralLog::Command& c : Program()) {
            lines << c.type + u' ' + c.text.left(100);
        }
        return lines.join(u'\n').toStdString();
    }

  private:
    std::vector<GeneralLog::Command> Program() const {
        std::vector<GeneralLog::Command> program;
        for (const GeneralLog::Command& c : m_log.Commands()) {
            if (c.user.startsWith(QLatin1String("testlog["))) {
                program.push_back(c);
            }
        }
        return program;
    }

    GeneralLog m_log;
};

using CommandCount = EditorFixture;

// A scan that books: the checks, the booking and the list's reload. The
// first scan of the editor prepares what later scans only run.
TEST_F(CommandCount, OfAScan) {
    Open(8);
    Scan(QStringLiteral("100001"));
    ASSERT_EQ(BoxOf(QStringLiteral("100001")), QStringLiteral("8"));
    int commands = 0;
    {
        CommandLog log;
        Scan(QStringLiteral("100002"));
        commands = log.Count();
        EXPECT_LE(commands, 7) << log.Listing();
    }
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(BoxOf(QStringLiteral("100002")), QStringLiteral("8"));
    EXPECT_EQ(editor->lblCountVal->text(), QStringLiteral("2"));
    ExpectReadyForNextScan();
    std::printf("commands of a scan: %d\n", commands);
}

// 5,000 numbers: no more commands than numbers, the reload at the end included.
TEST_F(CommandCount, OfARange) {
    constexpr int kNumbers = 5000;
    constexpr int kFirstDevice = 900001;
    constexpr int kFirstSerNr = 600001;
    QStringList devices;
    QStringList serials;
    for (int i = 0; i < kNumbers; ++i) {
        devices << QStringLiteral("(%1, 1)").arg(kFirstDevice + i);
        serials << QStringLiteral("(%1, '%2')").arg(kFirstDevice + i).arg(kFirstSerNr + i);
    }
    testDb.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES ") + devices.join(u','));
    testDb.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber) VALUES ") +
                serials.join(u','));
    Open(8);
    dialogs->inputs = {QString::number(kFirstSerNr), QString::number(kFirstSerNr + kNumbers - 1)};
    int commands = 0;
    {
        CommandLog log;
        QTest::mouseClick(editor->cbtAddSequenz, Qt::LeftButton);
        commands = log.Count();
        EXPECT_LE(commands, kNumbers) << log.Listing();
    }
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE BoxID = 8 AND DevID "
                                   "BETWEEN ? AND ?"),
                    {kFirstDevice, kFirstDevice + kNumbers - 1}),
              kNumbers);
    EXPECT_EQ(editor->lblCountVal->text(), QString::number(kNumbers));
    std::printf("commands of a range of %d numbers: %d\n", kNumbers, commands);
}

}  // namespace
