// The sub-assembly listing: a device and every device built into it, at any
// depth, one in-memory row per production code.

#include "DbClass.h"

#include <limits>
#include <set>
#include <vector>

namespace {

QString N(Long value) {
    return QString::number(value);
}

}  // namespace

Integer DbClass::GetSubAssemblysRsFromDeviceID(Long DevID, ado::Recordset& RecSet) {
    // One row per production code of the device, or one without a code.
    const auto addRows = [this, &RecSet](Long device) {
        ado::Recordset codes;
        if (GetDataWithQuery(QStringLiteral("SELECT device_productioncode.ProductionCode FROM "
                                            "device_productioncode WHERE "
                                            "(((device_productioncode.DeviceID)=") +
                                 N(device) + QStringLiteral("));"),
                             codes)) {
            while (!codes.IsEOF()) {
                // Looked up before the row is begun, so a failing lookup
                // leaves no half-filled row behind.
                const ado::Variant artNr =
                    GetArtNrFromDevID(ado::Variant(static_cast<long>(device)));
                const QString serNr = GetSerNrFromDeviceID(device);
                const ado::Variant code =
                    Trimmed(codes.Fields(QStringLiteral("ProductionCode")).Value());
                RecSet.AddNew();
                RecSet.Fields(QStringLiteral("ArtNr")).SetValue(artNr);
                RecSet.Fields(QStringLiteral("SerNr")).SetValue(serNr);
                RecSet.Fields(QStringLiteral("ProdCode")).SetValue(code);
                RecSet.Update();
                codes.MoveNext();
            }
        } else {
            const ado::Variant artNr = GetArtNrFromDevID(ado::Variant(static_cast<long>(device)));
            const QString serNr = GetSerNrFromDeviceID(device);
            RecSet.AddNew();
            RecSet.Fields(QStringLiteral("ArtNr")).SetValue(artNr);
            RecSet.Fields(QStringLiteral("SerNr")).SetValue(serNr);
            RecSet.Update();
        }
        codes.Close();
    };

    if (RecSet.State() != ado::adStateOpen) {
        RecSet.CursorLocation = ado::adUseClient;
        RecSet.CursorType = ado::adOpenDynamic;
        RecSet.LockType = ado::adLockBatchOptimistic;
        RecSet.AppendField(QStringLiteral("ArtNr"), ado::adChar, 25, ado::adFldUnspecified);
        RecSet.AppendField(QStringLiteral("SerNr"), ado::adChar, 25, ado::adFldUnspecified);
        RecSet.AppendField(QStringLiteral("ProdCode"), ado::adChar, 25, ado::adFldUnspecified);
        RecSet.Open();
        addRows(DevID);
    }

    // Depth first, as one call per device would go, but on a stack of our
    // own: a tree thousands of levels deep must not use up the thread's.
    // Each level is a device whose child assemblies are being listed, with
    // the member devices of the child assembly at hand.
    struct Level {
        QString assNr;
        std::vector<QString> children;
        std::size_t child = 0;
        std::vector<Long> members;  // of children[child - 1]
        std::size_t member = 0;
    };
    // The assembly numbers on the way down from DevID: meeting one again
    // means the link rows loop. Brothers may share a sub-assembly below
    // them, so only the current path counts.
    std::set<QString> path;
    std::vector<Level> levels;
    const auto column = [](ado::Recordset& rs) {
        return Trimmed(rs.Fields(QStringLiteral("Device_Assembly")).Value());
    };
    const auto enter = [&](Long device) {
        Level level;
        level.assNr = NumberText(GetAssemblyfromDevID(device));
        if (!path.insert(level.assNr).second) {
            Raise(QStringLiteral("Assembly cycle at AssemblyNr = ") + level.assNr);
        }
        ado::Recordset children;
        if (GetDataWithQuery(QStringLiteral("SELECT device_assembly.Device_Assembly From "
                                            "device_assembly WHERE "
                                            "(((device_assembly.AssemblyNum)=") +
                                 level.assNr +
                                 QStringLiteral(" ) AND ((device_assembly.AssemblyType)='Z'));"),
                             children)) {
            while (!children.IsEOF()) {
                level.children.push_back(NumberText(column(children)));
                children.MoveNext();
            }
        }
        children.Close();
        levels.push_back(std::move(level));
    };

    enter(DevID);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.member < level.members.size()) {
            const Long member = level.members[level.member++];
            addRows(member);
            enter(member);  // everything below the member follows its rows at once
            continue;
        }
        if (level.child < level.children.size()) {
            const QString& child = level.children[level.child++];
            if (path.count(child) != 0) {
                Raise(QStringLiteral("Assembly cycle at AssemblyNr = ") + child);
            }
            ado::Recordset members;
            level.members.clear();
            level.member = 0;
            if (GetDataWithQuery(QStringLiteral("SELECT device_assembly.Device_Assembly From "
                                                "device_assembly WHERE "
                                                "(device_assembly.AssemblyType='A') AND "
                                                "(device_assembly.AssemblyNum = ") +
                                     child + QStringLiteral(" );"),
                                 members)) {
                while (!members.IsEOF()) {
                    level.members.push_back(column(members).ToLong());
                    members.MoveNext();
                }
            }
            members.Close();
            continue;
        }
        RecSet.MoveFirst();
        path.erase(level.assNr);
        levels.pop_back();
    }
    return 0;
}

Integer DbClass::GetNrOfProdCodesOfAssembly(Long DevID) {
    ado::Recordset rs;
    GetSubAssemblysRsFromDeviceID(DevID, rs);
    if (!(rs.IsBOF() && rs.IsEOF())) {
        rs.MoveFirst();
    }
    Integer count = 0;
    while (!rs.IsEOF()) {
        const ado::Variant code = rs.Fields(QStringLiteral("ProdCode")).Value();
        // A row without a code holds no value at all; that is no code either.
        if (code.IsText() && !code.TextPtr()->isEmpty()) {
            if (count == std::numeric_limits<Integer>::max()) {
                throw ado::Error(ado::kErrOverflow, QStringLiteral("Overflow"),
                                 QStringLiteral("DbClass"));
            }
            ++count;
        }
        rs.MoveNext();
    }
    rs.Close();
    return count;
}
