// The assembly tree in device_assembly: membership rows ("A": AssemblyNum is
// the assembly, Device_Assembly the device), link rows ("Z": AssemblyNum is the
// parent, Device_Assembly the child) and retired link rows ("D" + count), which
// no lookup reads. Assembly number 0 means none.

#include "DbClass.h"

#include "platform/ui/DialogService.h"

#include <set>

namespace {

QString N(Long value) {
    return QString::number(value);
}

// A count read from the single row that Count(...) returns.
bool IsNonZero(const std::optional<ado::Variant>& count) {
    return count && count->ToDouble() != 0;
}

QString CycleText(Long assNr) {
    return QStringLiteral("Assembly cycle at AssemblyNr = ") + N(assNr);
}

}  // namespace

// --- assembly tree ----------------------------------------------------------------

ado::Variant DbClass::GetAssemblyfromDevID(Long DevID) {
    return FirstValue(QStringLiteral("Select device_assembly.AssemblyNum From device_assembly "
                                     "Where (device_assembly.AssemblyType = 'A' ) And "
                                     "(device_assembly.Device_Assembly = ") +
                          N(DevID) + QStringLiteral(" ) ;"),
                      QStringLiteral("AssemblyNum"))
        .value_or(ado::Variant());
}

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

ado::Variant DbClass::GetPrevAssembly(Long AssNr) {
    return FirstValue(QStringLiteral("SELECT device_assembly.AssemblyNum From device_assembly "
                                     "WHERE (((device_assembly.Device_Assembly)=") +
                          N(AssNr) +
                          QStringLiteral(" ) AND ((device_assembly.AssemblyType)='Z'));"),
                      QStringLiteral("AssemblyNum"))
        .value_or(ado::Variant());
}

ado::Variant DbClass::GetNextAssembly(Long AssNr) {
    return FirstValue(QStringLiteral("SELECT device_assembly.Device_Assembly From device_assembly "
                                     "WHERE (((device_assembly.AssemblyNum)=") +
                          N(AssNr) +
                          QStringLiteral(" ) AND ((device_assembly.AssemblyType)='Z'));"),
                      QStringLiteral("Device_Assembly"))
        .value_or(ado::Variant());
}

ado::Variant DbClass::FindRootAssembly(Long& StartAssNr) {
    // Link rows are plain data: a loop among them must end the walk.
    std::set<Long> visited{StartAssNr};
    for (;;) {
        const ado::Variant parent = GetPrevAssembly(StartAssNr);
        if (parent.IsEmpty()) {
            return ado::Variant(static_cast<long>(StartAssNr));
        }
        const Long next = parent.ToLong();
        if (!visited.insert(next).second) {
            Raise(CycleText(next));
        }
        StartAssNr = next;
    }
}

bool DbClass::GetOKFlagInAssembly(Long DevID) {
    const auto flag =
        FirstValue(QStringLiteral("SELECT device_assembly.OKFlag From device_assembly WHERE "
                                  "(((device_assembly.Device_Assembly)=") +
                       N(DevID) + QStringLiteral(" ) AND ((device_assembly.AssemblyType)='A'));"),
                   QStringLiteral("OKFlag"));
    if (!flag || flag->IsNull()) {
        return false;
    }
    return flag->ToDouble() == 1;
}

Long DbClass::GetMasterProdOrderFromDeviceID(Long DevID) {
    const auto order = FirstValue(
        QStringLiteral("SELECT device_assembly.MasterProdOrder, device_assembly.AssemblyType From "
                       "device_assembly WHERE (((device_assembly.Device_Assembly)=") +
            N(DevID) + QStringLiteral(") AND ((device_assembly.AssemblyType)= 'A'));"),
        QStringLiteral("MasterProdOrder"));
    if (!order) {
        return -1;
    }
    return order->ToLong();
}

// --- assembly tree editing --------------------------------------------------------

ado::Variant DbClass::CreateAssNrFromDivID(Long DevID, Long MasterProdOrder) {
    try {
        if (DevID == 0) {
            Raise(QStringLiteral(
                "DeviceID = 0 !!! BITTE DIESEN FEHLER BEI VALTREK (QUADREL) MELDEN !!!"));
        }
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
        Execute(QStringLiteral("UPDATE device_assembly SET   AssemblyNum = ") + N(assNr) +
                QStringLiteral("   Where ID = ") + N(assNr) +
                QStringLiteral(" AND AssemblyType = 'A';"));
        return ado::Variant(static_cast<long>(assNr));
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("CreateAssNrFromDivID"));
        throw;
    }
}

ado::Variant DbClass::AddChildToParentAssembly(Long NewChildAssNr, Long ParentAssNr) {
    try {
        if (NewChildAssNr == 0 || ParentAssNr == 0) {
            Raise(QStringLiteral("Passed AssemblyNr = 0"));
        }
        if (IsNonZero(FirstValue(
                QStringLiteral("SELECT Count(device_assembly.ID) AS AssemblyCount From "
                               "device_assembly WHERE (((device_assembly.AssemblyNum)=") +
                    N(ParentAssNr) + QStringLiteral(") AND ((device_assembly.Device_Assembly)=") +
                    N(NewChildAssNr) +
                    QStringLiteral(") AND ((device_assembly.AssemblyType)='Z'));"),
                QStringLiteral("AssemblyCount")))) {
            Raise(QStringLiteral("Assembly entry already exists"));
        }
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

ado::Variant DbClass::AddParentToAllChildrenAssemblys(Long ChildAssNr, Long NewParentAssNr) {
    try {
        if (ChildAssNr == 0 || NewParentAssNr == 0) {
            Raise(QStringLiteral("Passed AssemblyNr = 0"));
        }
        if (IsNonZero(FirstValue(
                QStringLiteral("SELECT Count(device_assembly.ID) AS AssemblyCount From "
                               "device_assembly WHERE (((device_assembly.AssemblyNum)=") +
                    N(NewParentAssNr) +
                    QStringLiteral(") AND ((device_assembly.Device_Assembly)=") + N(ChildAssNr) +
                    QStringLiteral(") AND ((device_assembly.AssemblyType)='Z'));"),
                QStringLiteral("AssemblyCount")))) {
            Raise(QStringLiteral("Assembly entry already exists"));
        }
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

ado::Variant DbClass::AddBrotherToAllBrotherAssemblys(Long NewDevID, Long BrotherAssNr) {
    try {
        if (NewDevID == 0 || BrotherAssNr == 0) {
            Raise(QStringLiteral("Passed AssemblyNr = 0"));
        }
        if (IsNonZero(FirstValue(
                QStringLiteral("SELECT Count(device_assembly.ID) AS AssemblyCount From "
                               "device_assembly WHERE (((device_assembly.AssemblyNum)=") +
                    N(BrotherAssNr) + QStringLiteral(") AND ((device_assembly.Device_Assembly)=") +
                    N(NewDevID) + QStringLiteral(") AND ((device_assembly.AssemblyType)='A'));"),
                QStringLiteral("AssemblyCount")))) {
            Raise(QStringLiteral("Assembly entry already exists"));
        }
        // A membership row whose number was never filled in (null) has no
        // number to move either.
        const ado::Variant current = GetAssemblyfromDevID(NewDevID);
        if (current.IsEmpty() || current.IsNull() || current.ToDouble() == 0) {
            Raise(QStringLiteral("GetAssemblyfromDevID, AssemblyNr = 0"));
        }
        const QString assNr = N(current.ToLong());
        const QString brother = N(BrotherAssNr);
        Execute(QStringLiteral("UPDATE device_assembly SET   Device_Assembly = ") + brother +
                QStringLiteral("   Where Device_Assembly = ") + assNr +
                QStringLiteral(" AND AssemblyType = 'Z';"));
        Execute(QStringLiteral("UPDATE device_assembly SET   AssemblyNum = ") + brother +
                QStringLiteral("   Where AssemblyNum = ") + assNr +
                QStringLiteral(" AND AssemblyType = 'Z';"));
        Execute(QStringLiteral("UPDATE device_assembly SET   AssemblyNum = ") + brother +
                QStringLiteral("   Where AssemblyNum = ") + assNr +
                QStringLiteral(" AND AssemblyType = 'A';"));
        return {};
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("AddBrotherToAllBrotherAssemblys"));
        throw;
    }
}

ado::Variant DbClass::AddNewDeviceBetweenChildAndParentAssembly(Long NewAssNr, Long ChildAssNr,
                                                                Long ParentAssNr) {
    try {
        if (NewAssNr == 0 || ChildAssNr == 0 || ParentAssNr == 0) {
            Raise(QStringLiteral("Passed AssemblyNr = 0"));
        }
        if (IsNonZero(FirstValue(
                QStringLiteral("SELECT Count(device_assembly.ID) AS AssemblyCount From "
                               "device_assembly WHERE (((device_assembly.AssemblyNum)=") +
                    N(ParentAssNr) + QStringLiteral(") AND ((device_assembly.Device_Assembly)=") +
                    N(NewAssNr) + QStringLiteral(") AND ((device_assembly.AssemblyType)='Z'));"),
                QStringLiteral("AssemblyCount")))) {
            Raise(QStringLiteral("Assembly entry already exists"));
        }
        // Only the one link Parent -> Child is split; the parent's other
        // children stay where they are.
        const auto link = FirstValue(
            QStringLiteral("SELECT device_assembly.ID From device_assembly WHERE "
                           "(((device_assembly.AssemblyNum)=") +
                N(ParentAssNr) + QStringLiteral(") AND ((device_assembly.Device_Assembly)=") +
                N(ChildAssNr) + QStringLiteral(") AND ((device_assembly.AssemblyType)='Z'));"),
            QStringLiteral("ID"));
        if (!link) {
            Raise(QStringLiteral("Assembly entry does not exist"));
        }
        const Long linkId = link->ToLong();
        // New -> Child first: should the second step fail, the child is still
        // reachable from its parent.
        Execute(QStringLiteral("INSERT INTO device_assembly ( AssemblyNum, Device_Assembly, "
                               "AssemblyType )VALUES (") +
                N(NewAssNr) + QStringLiteral(",") + N(ChildAssNr) + QStringLiteral(", 'Z' );"));
        Execute(QStringLiteral("UPDATE device_assembly SET   Device_Assembly = ") + N(NewAssNr) +
                QStringLiteral("   Where ID = ") + N(linkId) +
                QStringLiteral(" AND AssemblyType = 'Z';"));
        return {};
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("AddNewDeviceBetweenChildAndParentAssembly"));
        throw;
    }
}

ado::Variant DbClass::UpdateDevIDinAssembly(Long OriginalDevID, Long SubstituteDevId,
                                            Long SubstituteProdOrder) {
    try {
        if (OriginalDevID == 0 || SubstituteDevId == 0) {
            Raise(QStringLiteral("Passed DevID = 0"));
        }
        if (IsNonZero(FirstValue(
                QStringLiteral("SELECT Count(device_assembly.ID) AS AssemblyCount From "
                               "device_assembly WHERE (((device_assembly.AssemblyNum)=") +
                    N(SubstituteDevId) +
                    QStringLiteral(")  AND ((device_assembly.AssemblyType)='A'));"),
                QStringLiteral("AssemblyCount")))) {
            Raise(QStringLiteral("Assembly entry already exists"));
        }
        Execute(QStringLiteral("UPDATE device_assembly SET   Device_Assembly = ") +
                N(SubstituteDevId) + QStringLiteral(", MasterProdOrder = ") +
                N(SubstituteProdOrder) + QStringLiteral("   Where Device_Assembly = ") +
                N(OriginalDevID) + QStringLiteral(" AND AssemblyType = 'A';"));
        return {};
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("ReplaceDevID"));
        throw;
    }
}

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
    const Integer n = count ? count->ToInteger() : Integer{0};
    Execute(QStringLiteral("UPDATE device_assembly SET AssemblyType = 'D") + QString::number(n) +
            QStringLiteral("' WHERE Device_Assembly = ") + N(AssNum) +
            QStringLiteral(" AND AssemblyType = 'Z';"));
    return {};
}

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
