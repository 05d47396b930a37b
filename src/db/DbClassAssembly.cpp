// The assembly tree in device_assembly: membership rows ("A": AssemblyNum is
// the assembly, Device_Assembly the device), link rows ("Z": AssemblyNum is the
// parent, Device_Assembly the child) and retired link rows ("D" + count), which
// no lookup reads. Assembly number 0 means none.

#include "DbClass.h"

#include "platform/dialogs/DialogService.h"

#include <set>
#include <vector>

namespace {

// Gives only digits and perhaps a leading minus, without group separators, so the result can stand
// unquoted in SQL text.
QString N(Long value) {
    return QString::number(value);
}

// A count read from the single row that Count(...) returns.
bool IsNonZero(const std::optional<ado::Variant>& count) {
    // A missing result and a count of 0 both give false; the check on the optional must come
    // first, since it guards the dereference.
    return count && count->ToDouble() != 0;
}

// The number named is the one the walk met for the second time, not necessarily the one it started
// from.
QString CycleText(Long assNr) {
    return QStringLiteral("Assembly cycle at AssemblyNr = ") + N(assNr);
}

// The existence test: rows of `type` from `assemblyNum` to `deviceAssembly`.
QString CountStatement(Long assemblyNum, Long deviceAssembly, char type) {
    // The type decides what the two numbers mean: (5, 9, 'Z') counts links from assembly 5 to
    // assembly 9, while (5, 9, 'A') counts memberships of device 9 in assembly 5. Callers read the
    // result by the alias AssemblyCount, so the two must stay in step.
    return QStringLiteral(
               "SELECT Count(device_assembly.ID) AS AssemblyCount From device_assembly "
               "WHERE (((device_assembly.AssemblyNum)=") +
           N(assemblyNum) + QStringLiteral(") AND ((device_assembly.Device_Assembly)=") +
           N(deviceAssembly) + QStringLiteral(") AND ((device_assembly.AssemblyType)='") +
           QChar::fromLatin1(type) + QStringLiteral("'));");
}

// The refusal of a link `parent` -> `child` that would close a loop.
QString LinkCycleText(Long parent, Long child) {
    // A self-link also arrives here, because LiesAbove counts a number as lying above itself. It
    // needs its own wording, as the text below speaks of two different assemblies.
    if (parent == child) {
        return QStringLiteral("Baugruppe ") + N(child) +
               QStringLiteral(
                   " kann nicht in sich selbst eingebaut werden. Nichts wurde "
                   "geändert.");
    }
    // For a refused link 5 -> 9 this says that 5 is already built into 9, be it directly or
    // through further levels.
    return QStringLiteral("Baugruppe ") + N(child) + QStringLiteral(" kann nicht in Baugruppe ") +
           N(parent) + QStringLiteral(" eingebaut werden, denn ") + N(parent) +
           QStringLiteral(" ist bereits in ") + N(child) +
           QStringLiteral(" eingebaut (Kreis im Baugruppenbaum). Nichts wurde geändert.");
}

}  // namespace

// --- assembly tree ----------------------------------------------------------------

ado::Variant DbClass::GetAssemblyfromDevID(Long DevID) {
    // Two kinds of "nothing" can come back: an empty Variant when the device has no membership
    // row, and a null when the row exists but its AssemblyNum was never filled in. Callers have to
    // test for both. With several rows the choice is open, since the statement has no order.
    return FirstValue(QStringLiteral("Select device_assembly.AssemblyNum From device_assembly "
                                     "Where (device_assembly.AssemblyType = 'A' ) And "
                                     "(device_assembly.Device_Assembly = ") +
                          N(DevID) + QStringLiteral(" ) ;"),
                      QStringLiteral("AssemblyNum"))
        .value_or(ado::Variant());
}

// The opposite direction of GetAssemblyfromDevID: from an assembly number to one of its member
// devices. 0 means no device was found, and number 0 is answered without asking the database.
Long DbClass::GetDevIdFromAssNr(Long AssNr) {
    if (AssNr == 0) {
        return 0;
    }
    ado::Recordset rs;
    OpenLookup(rs,
               QStringLiteral("SELECT device_assembly.Device_Assembly From device_assembly WHERE "
                              "(((device_assembly.AssemblyNum)= ") +
                   N(AssNr) + QStringLiteral(" ) AND ((device_assembly.AssemblyType)='A'));"));
    if (rs.IsEOF() || rs.IsBOF()) {
        rs.Close();
        return 0;
    }
    // Kept in a variable because the recordset is closed before the message appears; nothing stays
    // open while the user reads it.
    const bool several = rs.RecordCount() > 1;
    rs.MoveFirst();
    const Long devId = Trimmed(rs.Fields(QStringLiteral("Device_Assembly")).Value()).ToLong();
    rs.Close();
    if (several) {
        // Brothers share the number: the first row's device is taken, but the
        // data needs a look.
        ui::MsgBox(QStringLiteral("Die Wurzel der DeviceID ist innerhalb der Assembly Tabelle "
                                  "nicht eindeutig. ") +
                   QStringLiteral("\r\n") +
                   QStringLiteral(" Eine Korrektur der Datenbank ist notwendig"));
    }
    return devId;
}

// Reads the link row in which AssNr is the child, and answers one parent only. With links 3 -> 7
// and 5 -> 7 the answer for 7 may be 3 or 5; LiesAbove is the method that follows both. Empty
// means there is no parent.
ado::Variant DbClass::GetPrevAssembly(Long AssNr) {
    return FirstValue(QStringLiteral("SELECT device_assembly.AssemblyNum From device_assembly "
                                     "WHERE (((device_assembly.Device_Assembly)=") +
                          N(AssNr) +
                          QStringLiteral(" ) AND ((device_assembly.AssemblyType)='Z'));"),
                      QStringLiteral("AssemblyNum"))
        .value_or(ado::Variant());
}

// The same link rows read downwards: one child of AssNr, with no say in which one if there are
// several. Empty at the bottom of the tree.
ado::Variant DbClass::GetNextAssembly(Long AssNr) {
    return FirstValue(QStringLiteral("SELECT device_assembly.Device_Assembly From device_assembly "
                                     "WHERE (((device_assembly.AssemblyNum)=") +
                          N(AssNr) +
                          QStringLiteral(" ) AND ((device_assembly.AssemblyType)='Z'));"),
                      QStringLiteral("Device_Assembly"))
        .value_or(ado::Variant());
}

// Climbs one parent at a time and moves the caller's variable along. With links 5 -> 9 and 9 ->
// 12, a start at 12 goes to 9, then 5, and returns 5; StartAssNr is then 5 as well. A caller that
// still needs the starting number must keep a copy.
ado::Variant DbClass::FindRootAssembly(Long& StartAssNr) {
    // Link rows are plain data: a loop among them must end the walk.
    std::set<Long> visited{StartAssNr};
    for (;;) {
        const ado::Variant parent = GetPrevAssembly(StartAssNr);
        if (parent.IsEmpty()) {
            // A number without a parent link is its own root, so it comes back unchanged.
            return ado::Variant(static_cast<long>(StartAssNr));
        }
        const Long next = parent.ToLong();
        // insert reports false for a number already visited. With links 5 -> 9 and 9 -> 5 and a
        // start at 5, 9 is new but the second 5 is not, and the error names 5.
        if (!visited.insert(next).second) {
            Raise(CycleText(next));
        }
        StartAssNr = next;
    }
}

// Searches upwards from `start` through all parent links and tells whether `upper` is met. It
// costs one lookup for each number expanded, so a deep or wide tree above `start` means many
// statements.
bool DbClass::LiesAbove(Long upper, Long start) {
    // Every parent counts, not only the first: a number may hang in several places.
    std::set<Long> seen{start};
    // Numbers waiting for their parents to be read. `seen` is filled when a number is pushed, not
    // when it is taken out, so a parent reached by two paths is read once and a loop in the data
    // still lets the list run empty.
    std::vector<Long> open{start};
    while (!open.empty()) {
        const Long assNr = open.back();
        open.pop_back();
        // `start` itself is tested first, so LiesAbove(n, n) is true without any statement. The
        // refusal of self-links rests on this.
        if (assNr == upper) {
            return true;
        }
        ado::Recordset parents;
        OpenLookup(parents,
                   QStringLiteral("SELECT device_assembly.AssemblyNum From device_assembly WHERE "
                                  "(((device_assembly.Device_Assembly)=") +
                       N(assNr) + QStringLiteral(" ) AND ((device_assembly.AssemblyType)='Z'));"));
        while (!parents.IsEOF()) {
            const ado::Variant parent = parents.Fields(QStringLiteral("AssemblyNum")).Value();
            // The null test must stand before the conversion: a link row without a parent number
            // leads nowhere and is passed over.
            if (!parent.IsNull() && seen.insert(parent.ToLong()).second) {
                open.push_back(parent.ToLong());
            }
            parents.MoveNext();
        }
        parents.Close();
    }
    return false;
}

// The arguments change places on purpose: parent -> child closes a loop exactly when the child
// already lies above the parent. With 5 -> 9 and 9 -> 12 stored, the link 12 -> 5 asks
// LiesAbove(5, 12), which climbs 12, 9, 5 and refuses. It reads the stored links, so it has to run
// before the insert.
void DbClass::RefuseLinkCycle(Long parent, Long child) {
    if (LiesAbove(child, parent)) {
        Raise(LinkCycleText(parent, child));
    }
}

bool DbClass::GetOKFlagInAssembly(Long DevID) {
    const auto flag =
        FirstValue(QStringLiteral("SELECT device_assembly.OKFlag From device_assembly WHERE "
                                  "(((device_assembly.Device_Assembly)=") +
                       N(DevID) + QStringLiteral(" ) AND ((device_assembly.AssemblyType)='A'));"),
                   QStringLiteral("OKFlag"));
    // No membership row and a flag never set both count as not OK.
    if (!flag || flag->IsNull()) {
        return false;
    }
    // Only 1 counts, the value SetOKFlagInAssembly writes for true; a flag of -1 would read as
    // false.
    return flag->ToDouble() == 1;
}

// Takes the order from the device's membership row.
Long DbClass::GetMasterProdOrderFromDeviceID(Long DevID) {
    const auto order = FirstValue(
        QStringLiteral("SELECT device_assembly.MasterProdOrder, device_assembly.AssemblyType From "
                       "device_assembly WHERE (((device_assembly.Device_Assembly)=") +
            N(DevID) + QStringLiteral(") AND ((device_assembly.AssemblyType)= 'A'));"),
        QStringLiteral("MasterProdOrder"));
    if (!order) {
        // -1 stands for "no membership row", which keeps it apart from an order number of 0.
        return -1;
    }
    return order->ToLong();
}

// --- assembly tree editing --------------------------------------------------------

ado::Variant DbClass::CreateAssNrFromDivID(Long DevID, Long MasterProdOrder) {
    // The assembly number is the ID of the assembly's first membership row: insert without a
    // number, read the ID, write it back. A row that gets ID 40 becomes assembly 40.
    try {
        if (DevID == 0) {
            Raise(QStringLiteral(
                "DeviceID = 0 !!! BITTE DIESEN FEHLER BEI VALTREK (QUADREL) MELDEN !!!"));
        }
        // AssemblyNum starts as NULL because the server assigns the ID only now. No other insert
        // may slip in on this connection before the lookup below, or that would answer with the
        // wrong row.
        Execute(QStringLiteral("INSERT INTO device_assembly ( AssemblyNum, Device_Assembly, "
                               "AssemblyType, MasterProdOrder )VALUES (NULL,") +
                N(DevID) + QStringLiteral(", 'A',") + N(MasterProdOrder) + QStringLiteral(" );"));
        // Answered with the row just inserted on this connection (sql_auto_is_null).
        const auto id =
            FirstValue(QStringLiteral("SELECT * FROM device_assembly WHERE ID Is Null;"),
                       QStringLiteral("ID"));
        if (!id) {
            Raise(QStringLiteral(
                "AssNr = 0 !!! BITTE DIESEN FEHLER BEI VALTREK (QUADREL) MELDEN !!!"));
        }
        const Long assNr = id->ToLong();
        // Restricting by ID touches the new row alone; until this has run, the device has a
        // membership without a number.
        Execute(QStringLiteral("UPDATE device_assembly SET   AssemblyNum = ") + N(assNr) +
                QStringLiteral("   Where ID = ") + N(assNr) +
                QStringLiteral(" AND AssemblyType = 'A';"));
        return ado::Variant(static_cast<long>(assNr));
    } catch (const ado::Error& e) {
        // Reported here and then passed on, so the caller still learns that the edit failed.
        Report(e, QStringLiteral("CreateAssNrFromDivID"));
        throw;
    }
}

ado::Variant DbClass::AddChildToParentAssembly(Long NewChildAssNr, Long ParentAssNr) {
    try {
        if (NewChildAssNr == 0 || ParentAssNr == 0) {
            Raise(QStringLiteral("Passed AssemblyNr = 0"));
        }
        // Refuses only a second copy of this same direct link; the child may well have other
        // parents.
        if (IsNonZero(FirstValue(CountStatement(ParentAssNr, NewChildAssNr, 'Z'),
                                 QStringLiteral("AssemblyCount")))) {
            Raise(QStringLiteral("Assembly entry already exists"));
        }
        RefuseLinkCycle(ParentAssNr, NewChildAssNr);
        Execute(QStringLiteral("INSERT INTO device_assembly ( AssemblyNum, Device_Assembly, "
                               "AssemblyType )VALUES (") +
                N(ParentAssNr) + QStringLiteral(",") + N(NewChildAssNr) +
                QStringLiteral(", 'Z' );"));
        return {};
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("AddChildToParentAssembly"));
        throw;
    }
}

// Writes one link, NewParentAssNr -> ChildAssNr, under the same checks as
// AddChildToParentAssembly. Links the child already has to other parents stay.
ado::Variant DbClass::AddParentToAllChildrenAssemblys(Long ChildAssNr, Long NewParentAssNr) {
    try {
        if (ChildAssNr == 0 || NewParentAssNr == 0) {
            Raise(QStringLiteral("Passed AssemblyNr = 0"));
        }
        if (IsNonZero(FirstValue(CountStatement(NewParentAssNr, ChildAssNr, 'Z'),
                                 QStringLiteral("AssemblyCount")))) {
            Raise(QStringLiteral("Assembly entry already exists"));
        }
        RefuseLinkCycle(NewParentAssNr, ChildAssNr);
        Execute(QStringLiteral("INSERT INTO device_assembly ( AssemblyNum, Device_Assembly, "
                               "AssemblyType)VALUES (") +
                N(NewParentAssNr) + QStringLiteral(",") + N(ChildAssNr) +
                QStringLiteral(", 'Z' );"));
        return {};
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("AddParentToAllChildrenAssemblys"));
        throw;
    }
}

// Merges the device's whole assembly into the brother's, not just the one device. If devices 70
// and 71 belong to 12, with links 3 -> 12 and 12 -> 30, then the call (70, 5) makes both members
// of 5 and the links 3 -> 5 and 5 -> 30. The first argument is a device number, the second an
// assembly number.
ado::Variant DbClass::AddBrotherToAllBrotherAssemblys(Long NewDevID, Long BrotherAssNr) {
    try {
        if (NewDevID == 0 || BrotherAssNr == 0) {
            Raise(QStringLiteral("Passed AssemblyNr = 0"));
        }
        if (IsNonZero(FirstValue(CountStatement(BrotherAssNr, NewDevID, 'A'),
                                 QStringLiteral("AssemblyCount")))) {
            Raise(QStringLiteral("Assembly entry already exists"));
        }
        // A membership row whose number was never filled in (null) has no
        // number to move either.
        const ado::Variant current = GetAssemblyfromDevID(NewDevID);
        if (current.IsEmpty() || current.IsNull() || current.ToDouble() == 0) {
            Raise(QStringLiteral("GetAssemblyfromDevID, AssemblyNr = 0"));
        }
        const Long oldNr = current.ToLong();
        // The links of the old number move to the brother's: where one of the
        // two lies inside the other, its links would lead back to itself.
        if (oldNr != BrotherAssNr &&
            (LiesAbove(oldNr, BrotherAssNr) || LiesAbove(BrotherAssNr, oldNr))) {
            Raise(QStringLiteral("Gerät ") + N(NewDevID) +
                  QStringLiteral(" kann nicht in Baugruppe ") + N(BrotherAssNr) +
                  QStringLiteral(" aufgenommen werden, denn seine Baugruppe ") + N(oldNr) +
                  QStringLiteral(" und ") + N(BrotherAssNr) +
                  QStringLiteral(" sind ineinander eingebaut (Kreis im Baugruppenbaum). Nichts "
                                 "wurde geändert."));
        }
        const QString assNr = N(oldNr);
        const QString brother = N(BrotherAssNr);
        // The type condition is essential: Device_Assembly holds an assembly number in link rows
        // but a device number in membership rows. Without it, a device numbered like the old
        // assembly would be rewritten too.
        Execute(QStringLiteral("UPDATE device_assembly SET   Device_Assembly = ") + brother +
                QStringLiteral("   Where Device_Assembly = ") + assNr +
                QStringLiteral(" AND AssemblyType = 'Z';"));
        Execute(QStringLiteral("UPDATE device_assembly SET   AssemblyNum = ") + brother +
                QStringLiteral("   Where AssemblyNum = ") + assNr +
                QStringLiteral(" AND AssemblyType = 'Z';"));
        // Memberships move last. If an earlier step fails, the device still carries its old
        // number, and a repeated call can find the remaining rows by it.
        Execute(QStringLiteral("UPDATE device_assembly SET   AssemblyNum = ") + brother +
                QStringLiteral("   Where AssemblyNum = ") + assNr +
                QStringLiteral(" AND AssemblyType = 'A';"));
        return {};
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("AddBrotherToAllBrotherAssemblys"));
        throw;
    }
}

// Turns Parent -> Child into Parent -> New -> Child. For (7, 9, 5) the link 7 -> 9 is inserted and
// 5 -> 9 is changed to 5 -> 7.
ado::Variant DbClass::AddNewDeviceBetweenChildAndParentAssembly(Long NewAssNr, Long ChildAssNr,
                                                                Long ParentAssNr) {
    try {
        if (NewAssNr == 0 || ChildAssNr == 0 || ParentAssNr == 0) {
            Raise(QStringLiteral("Passed AssemblyNr = 0"));
        }
        // The update at the end produces the link Parent -> New, so one that exists already would
        // end up doubled.
        if (IsNonZero(FirstValue(CountStatement(ParentAssNr, NewAssNr, 'Z'),
                                 QStringLiteral("AssemblyCount")))) {
            Raise(QStringLiteral("Assembly entry already exists"));
        }
        // Only the link Parent -> Child is split; the parent's other children
        // stay where they are.
        if (!IsNonZero(FirstValue(CountStatement(ParentAssNr, ChildAssNr, 'Z'),
                                  QStringLiteral("AssemblyCount")))) {
            Raise(QStringLiteral("Assembly entry does not exist"));
        }
        // Both new links are checked before the first write, so a refusal leaves the table as it
        // was. Equal numbers are caught here too.
        RefuseLinkCycle(ParentAssNr, NewAssNr);
        RefuseLinkCycle(NewAssNr, ChildAssNr);
        // New -> Child first: should the second step fail, the child is still
        // reachable from its parent. Every row of the link is moved (the
        // table may hold it more than once): one left behind would keep the
        // child directly below its parent as well.
        Execute(QStringLiteral("INSERT INTO device_assembly ( AssemblyNum, Device_Assembly, "
                               "AssemblyType )VALUES (") +
                N(NewAssNr) + QStringLiteral(",") + N(ChildAssNr) + QStringLiteral(", 'Z' );"));
        // Matching both ends keeps the child's links to other parents out of this change.
        Execute(QStringLiteral("UPDATE device_assembly SET   Device_Assembly = ") + N(NewAssNr) +
                QStringLiteral("   Where AssemblyNum = ") + N(ParentAssNr) +
                QStringLiteral(" AND Device_Assembly = ") + N(ChildAssNr) +
                QStringLiteral(" AND AssemblyType = 'Z';"));
        return {};
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("AddNewDeviceBetweenChildAndParentAssembly"));
        throw;
    }
}

// Puts another device in the original's place. The assembly number stays, and the links need no
// change because they refer to assembly numbers, not devices. The production order is replaced
// along with the device.
ado::Variant DbClass::UpdateDevIDinAssembly(Long OriginalDevID, Long SubstituteDevId,
                                            Long SubstituteProdOrder) {
    try {
        if (OriginalDevID == 0 || SubstituteDevId == 0) {
            Raise(QStringLiteral("Passed DevID = 0"));
        }
        // Whether the substitute already sits in the tree: its own membership
        // rows. (Comparing AssemblyNum with the device number, as the test
        // once did, refused devices numbered like some assembly and let one
        // already in the tree take a second place.)
        if (IsNonZero(FirstValue(
                QStringLiteral("SELECT Count(device_assembly.ID) AS AssemblyCount From "
                               "device_assembly WHERE (((device_assembly.Device_Assembly)=") +
                    N(SubstituteDevId) +
                    QStringLiteral(") AND ((device_assembly.AssemblyType)='A'));"),
                QStringLiteral("AssemblyCount")))) {
            Raise(QStringLiteral("Assembly entry already exists"));
        }
        Execute(QStringLiteral("UPDATE device_assembly SET   Device_Assembly = ") +
                N(SubstituteDevId) + QStringLiteral(", MasterProdOrder = ") +
                N(SubstituteProdOrder) + QStringLiteral("   Where Device_Assembly = ") +
                N(OriginalDevID) + QStringLiteral(" AND AssemblyType = 'A';"));
        return {};
    } catch (const ado::Error& e) {
        // The report carries the name ReplaceDevID, which is the text to look for when tracing a
        // failure of this method.
        Report(e, QStringLiteral("ReplaceDevID"));
        throw;
    }
}

// Takes an assembly number and retires the links in which it is the child. With 3 -> 9 and 9 ->
// 12, a call with 9 retires 3 -> 9 only; the link down to 12 and the membership rows of 9 remain.
ado::Variant DbClass::DeleteAssemblyWithDevID(Long AssNum) {
    // LIKE 'D*' is literal on this server: the count is normally 0, so retired
    // rows become "D0".
    const auto count = FirstValue(
        QStringLiteral("SELECT Count(device_assembly.Device_Assembly) AS AnzahlvonDevice_Assembly, "
                       "device_assembly.AssemblyType, device_assembly.Device_Assembly From "
                       "device_assembly GROUP BY device_assembly.AssemblyType, "
                       "device_assembly.Device_Assembly HAVING (((device_assembly.AssemblyType) "
                       "Like 'D*') AND ((device_assembly.Device_Assembly)=") +
            N(AssNum) + QStringLiteral(" ));"),
        QStringLiteral("AnzahlvonDevice_Assembly"));
    // Without a matching group the query has no row, and the suffix becomes 0.
    const Integer n = count ? count->ToInteger() : Integer{0};
    Execute(QStringLiteral("UPDATE device_assembly SET AssemblyType = 'D") + QString::number(n) +
            QStringLiteral("' WHERE Device_Assembly = ") + N(AssNum) +
            QStringLiteral(" AND AssemblyType = 'Z';"));
    return {};
}

// Unlike the tree edits above, a database error is reported but not passed on. The return value is
// empty either way, so the caller cannot tell from it whether the flag was written.
ado::Variant DbClass::SetOKFlagInAssembly(Long DevID, bool Value) {
    try {
        Execute(QStringLiteral("UPDATE device_assembly SET   OKFlag = ") +
                (Value ? QStringLiteral("1") : QStringLiteral("0")) +
                QStringLiteral("   Where Device_Assembly = ") + N(DevID) +
                QStringLiteral(" AND AssemblyType = 'A' ;"));
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("SetOKFlagInAssembly"));
    }
    return {};
}
