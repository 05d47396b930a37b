// The latest-serial-number FROM clause, put where each statement puts it,
// gives every statement exactly as it has always been sent: the box editor's
// list as the window's description quotes it and as the list test's full load
// and the editor send it, the editor's changes, the box list's serial numbers
// and the package report's serial numbers for the article lookup.
#include "db/LatestSerialNumbers.h"

#include <gtest/gtest.h>

namespace {

using db::LatestSerNrWording;

// Names device_box because the box editor's subquery and the changed-devices join both have that
// table at hand; a condition on box would not fit there, as neither joins box.
const QString kOneBox = QStringLiteral("device_box.BoxID = 8");

// Compares texts only and needs no database. In each statement the subquery T1 finds the newest
// CreationDate per device, and the outer join picks the serial numbers with that date. A device
// with numbers from day 1 and day 9 yields the one from day 9; two numbers sharing the newest date
// both match. Blanks and the case of keywords count as well, so "From" for "FROM" or one blank for
// two fails the test.
TEST(LatestSerialNumbers, EveryStatementAsItIsSent) {
    const struct Case {
        const char* name;
        // Chooses the form of the clause. BoxEditor also groups by BoxID, ChangedDevices starts
        // from a list of devices and fixes the join order with STRAIGHT_JOIN, BoxList keeps
        // device_box and box in the outer join, and ReportSerNrs leaves only device_serialnumber
        // beside T1.
        LatestSerNrWording wording;
        // The condition that selects the boxes, put in as it stands. It forms the subquery's
        // WHERE, except for ChangedDevices, where it follows an AND in the join condition. No
        // parentheses are added, so alternatives joined by OR bring their own, as the report's
        // three placeholders do.
        QString boxes;
        // A subselect in its own parentheses, which becomes the derived table "changed". It has to
        // deliver a DevID column, because the join reads changed.DevID. Only the ChangedDevices
        // case fills it; the others pass an empty text.
        QString changed;
        // May use only the tables that the wording leaves in the outer FROM clause:
        // device_box.BoxID and box.BoxSNr work for BoxList alone. The changed-devices head opens
        // with UNION ALL because it continues a longer statement.
        const char* head;  // the statement's SELECT, its FROM clause follows after a blank
        // Joined on without a blank, so a tail that adds a clause starts with its own, as " ORDER
        // BY" and " GROUP BY" do. The editor's tail sorts by T1.DevID and so relies on the alias
        // T1 inside the clause.
        const char* tail;
        // Written out in full rather than put together from the other fields, so a change in the
        // clause cannot change the expectation along with it.
        const char* sent;
    } cases[] = {
        {"the box editor's list as described",
         LatestSerNrWording::BoxEditor,
         kOneBox,
         {},
         "SELECT device_serialnumber.SerialNumber, device_serialnumber.CreationDate",
         ";",
         "SELECT device_serialnumber.SerialNumber, device_serialnumber.CreationDate From "
         "device_serialnumber INNER JOIN (SELECT device_box.DevID, device_box.BoxID, "
         "Max(device_serialnumber.CreationDate) As MaxvonCreationDate From device_box  INNER JOIN "
         "device_serialnumber  ON device_box.DevID = device_serialnumber.DeviceID Where "
         "device_box.BoxID = 8 Group By device_box.DevID, device_box.BoxID) AS T1  ON "
         "device_serialnumber.CreationDate = T1.MaxvonCreationDate AND "
         "device_serialnumber.DeviceID = T1.DevID Where device_serialnumber.CreationDate = "
         "T1.MaxvonCreationDate AND device_serialnumber.DeviceID = T1.DevID;"},
        {"the list test's full load",
         LatestSerNrWording::BoxEditor,
         kOneBox,
         {},
         "SELECT device_serialnumber.SerialNumber, device_serialnumber.CreationDate, "
         "device_serialnumber.DeviceID",
         ";",
         "SELECT device_serialnumber.SerialNumber, device_serialnumber.CreationDate, "
         "device_serialnumber.DeviceID From device_serialnumber INNER JOIN (SELECT "
         "device_box.DevID, device_box.BoxID, Max(device_serialnumber.CreationDate) As "
         "MaxvonCreationDate From device_box  INNER JOIN device_serialnumber  ON device_box.DevID "
         "= device_serialnumber.DeviceID Where device_box.BoxID = 8 Group By device_box.DevID, "
         "device_box.BoxID) AS T1  ON device_serialnumber.CreationDate = T1.MaxvonCreationDate "
         "AND device_serialnumber.DeviceID = T1.DevID Where device_serialnumber.CreationDate = "
         "T1.MaxvonCreationDate AND device_serialnumber.DeviceID = T1.DevID;"},
        {"the box editor's list",
         LatestSerNrWording::BoxEditor,
         kOneBox,
         {},
         "SELECT device_serialnumber.SerialNumber, device_serialnumber.DeviceID",
         " ORDER BY T1.DevID, device_serialnumber.SerialNumber;",
         "SELECT device_serialnumber.SerialNumber, device_serialnumber.DeviceID From "
         "device_serialnumber INNER JOIN (SELECT device_box.DevID, device_box.BoxID, "
         "Max(device_serialnumber.CreationDate) As MaxvonCreationDate From device_box  INNER JOIN "
         "device_serialnumber  ON device_box.DevID = device_serialnumber.DeviceID Where "
         "device_box.BoxID = 8 Group By device_box.DevID, device_box.BoxID) AS T1  ON "
         "device_serialnumber.CreationDate = T1.MaxvonCreationDate AND "
         "device_serialnumber.DeviceID = T1.DevID Where device_serialnumber.CreationDate = "
         "T1.MaxvonCreationDate AND device_serialnumber.DeviceID = T1.DevID ORDER BY T1.DevID, "
         "device_serialnumber.SerialNumber;"},
        {"the box editor's changed devices", LatestSerNrWording::ChangedDevices, kOneBox,
         QStringLiteral("(SELECT DISTINCT box_change.DevID FROM box_change WHERE "
                        "box_change.BoxID = 8 AND box_change.Version > ?)"),
         "UNION ALL SELECT 2, NULL, NULL, device_serialnumber.DeviceID, NULL, "
         "device_serialnumber.SerialNumber, NULL",
         ";",
         "UNION ALL SELECT 2, NULL, NULL, device_serialnumber.DeviceID, NULL, "
         "device_serialnumber.SerialNumber, NULL FROM (SELECT device_box.DevID, "
         "Max(device_serialnumber.CreationDate) AS MaxvonCreationDate FROM (SELECT DISTINCT "
         "box_change.DevID FROM box_change WHERE box_change.BoxID = 8 AND box_change.Version > ?) "
         "AS changed STRAIGHT_JOIN device_box ON device_box.DevID = changed.DevID AND "
         "device_box.BoxID = 8 STRAIGHT_JOIN device_serialnumber ON device_serialnumber.DeviceID "
         "= device_box.DevID GROUP BY device_box.DevID) AS T1 INNER JOIN device_serialnumber ON "
         "device_serialnumber.DeviceID = T1.DevID AND device_serialnumber.CreationDate = "
         "T1.MaxvonCreationDate;"},
        {"the box list",
         LatestSerNrWording::BoxList,
         QStringLiteral("(box.BoxSNr = ?)"),
         {},
         "SELECT device_serialnumber.SerialNumber, device_box.BoxID, box.BoxSNr",
         "",
         "SELECT device_serialnumber.SerialNumber, device_box.BoxID, box.BoxSNr FROM "
         "((device_serialnumber INNER JOIN device_box ON device_box.DevID = "
         "device_serialnumber.DeviceID) INNER JOIN box ON device_box.BoxID = box.BoxID) INNER "
         "JOIN (SELECT device_box.DevID, Max(device_serialnumber.CreationDate) AS "
         "MaxvonCreationDate, box.BoxSNr FROM (device_box INNER JOIN device_serialnumber ON "
         "device_box.DevID = device_serialnumber.DeviceID) INNER JOIN box ON device_box.BoxID = "
         "box.BoxID WHERE (box.BoxSNr = ?) GROUP BY device_box.DevID, box.BoxSNr) AS T1 ON "
         "(device_serialnumber.DeviceID = T1.DevID) AND (device_serialnumber.CreationDate = "
         "T1.MaxvonCreationDate) WHERE (device_serialnumber.CreationDate = T1.MaxvonCreationDate) "
         "AND (device_serialnumber.DeviceID = T1.DevID) AND (device_box.DevID = "
         "device_serialnumber.DeviceID) AND (device_box.BoxID = box.BoxID)"},
        {"the package report's serial numbers",
         LatestSerNrWording::ReportSerNrs,
         QStringLiteral("(box.BoxSNr = ? OR box.BoxSNr = ? OR box.BoxSNr = ?)"),
         {},
         "SELECT DISTINCT device_serialnumber.SerialNumber",
         " GROUP BY device_serialnumber.SerialNumber",
         "SELECT DISTINCT device_serialnumber.SerialNumber FROM device_serialnumber INNER JOIN "
         "(SELECT device_box.DevID, Max(device_serialnumber.CreationDate) AS MaxvonCreationDate, "
         "box.BoxSNr FROM (device_box INNER JOIN device_serialnumber ON device_box.DevID = "
         "device_serialnumber.DeviceID) INNER JOIN box ON device_box.BoxID = box.BoxID WHERE "
         "(box.BoxSNr = ? OR box.BoxSNr = ? OR box.BoxSNr = ?) GROUP BY device_box.DevID, "
         "box.BoxSNr) AS T1 ON (device_serialnumber.DeviceID = T1.DevID) AND "
         "(device_serialnumber.CreationDate = T1.MaxvonCreationDate) WHERE "
         "(device_serialnumber.DeviceID = T1.DevID) AND (device_serialnumber.CreationDate = "
         "T1.MaxvonCreationDate) GROUP BY device_serialnumber.SerialNumber"},
    };
    // A failure does not stop the loop, so one run shows every statement that a change to the
    // clause has altered.
    for (const Case& c : cases) {
        // Names the statement in the failure output; without it the long texts would be hard to
        // tell apart.
        SCOPED_TRACE(c.name);
        // The one blank between head and clause is added here, so the clause must neither start
        // nor end with a blank: "DeviceID" + " " + "From ..." + ";" gives "DeviceID From ...;".
        // The result is turned into a std::string, which compares by content with the expected
        // literal and is printed as readable text.
        EXPECT_EQ((QString::fromLatin1(c.head) + u' ' +
                   db::LatestSerNrFrom(c.wording, c.boxes, c.changed) + QString::fromLatin1(c.tail))
                      .toStdString(),
                  c.sent);
    }
}

}  // namespace
