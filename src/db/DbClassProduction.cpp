// Production data per device (article numbers, serial numbers, production
// order numbers, production codes) and the ERP copies of orders and bills of
// materials. Where several rows exist the latest by CreationDate counts.

#include "DbClass.h"

#include "formats/Misc.h"
#include "platform/dialogs/DialogService.h"

namespace {

// Device numbers are written straight into the statement text as decimal digits and need no
// quotes. Free text goes in as a ? parameter instead.
QString N(Long value) {
    return QString::number(value);
}

// A text result: a null cannot become one.
QString TextOf(const ado::Variant& value) {
    // Raised as an ado::Error, so a caller can tell a stored null from a missing row:
    // GetSerNrFromDeviceID answers the empty text when there is no row, but lets this error out
    // when the newest row holds a null.
    if (value.IsNull()) {
        throw ado::Error(ado::kErrInvalidUseOfNull, QStringLiteral("Invalid use of Null"),
                         QStringLiteral("DbClass"));
    }
    return value.ToText();
}

// -1 is the stored yes; null is no.
bool IsTrueFlag(const std::optional<ado::Variant>& flag) {
    // The order of the tests matters: the optional must hold a value before it is dereferenced,
    // and null is ruled out before the conversion to a number. Only -1 counts, so a stored 1 reads
    // as no.
    return flag && !flag->IsNull() && flag->ToDouble() == -1;
}

}  // namespace

// --- lookups ------------------------------------------------------------------------

ado::Variant DbClass::GetArtNrFromDevID(const ado::Variant& DevID) {
    // For callers that want the article number alone; the suffix is read all the same and dropped
    // with this local.
    ado::Variant ignored;
    return GetArtNrFromDevID(DevID, ignored);
}

ado::Variant DbClass::GetArtNrFromDevID(const ado::Variant& DevID, ado::Variant& Suffix) {
    // Only the empty value stops here, without a query. A null is a different state and goes on
    // into the statement through NumberText.
    if (DevID.IsEmpty()) {
        return {};
    }
    ado::Recordset rs;
    OpenLookup(rs,
               QStringLiteral("SELECT device_productcode.ProductCode, device_productcode.Suffix "
                              " From device_productcode WHERE device_productcode.DevID = ") +
                   NumberText(DevID) +
                   QStringLiteral(" ORDER BY device_productcode.CreationDate DESC;"));
    // No row for the device: the answer is the empty value, and Suffix keeps whatever the caller
    // had in it.
    if (rs.IsEOF() || rs.IsBOF()) {
        rs.Close();
        return {};
    }
    rs.MoveFirst();
    // Both columns are copied into locals while the recordset is still open, because the fields
    // belong to the current row and the set is closed before the values are used.
    const ado::Variant artNr = Trimmed(rs.Fields(QStringLiteral("ProductCode")).Value());
    const ado::Variant suffix = Trimmed(rs.Fields(QStringLiteral("Suffix")).Value());
    rs.Close();
    // Suffix is written only when the newest row has one. With a null suffix the caller's variable
    // stays as it was, so it should be set to a known value before the call.
    if (!suffix.IsNull()) {
        Suffix = ado::Variant(suffix.ToText());
    }
    return artNr;
}

QString DbClass::GetSerNrFromDeviceID(Long DevID) {
    // Sorting by CreationDate descending puts the newest serial number in the first row, so a
    // device that was given a second number answers with the second one.
    const auto serNr = FirstValue(
        QStringLiteral("SELECT device_serialnumber.SerialNumber From device_serialnumber Where "
                       "(((device_serialnumber.DeviceId) = ") +
            N(DevID) + QStringLiteral(" )) ORDER BY device_serialnumber.CreationDate DESC;"),
        QStringLiteral("SerialNumber"));
    return serNr ? TextOf(*serNr) : QStringLiteral("");
}

ado::Variant DbClass::GetPaNrWithDevId(Long DevID) {
    ado::Recordset rs;
    OpenLookup(rs, QStringLiteral("SELECT ProductionOrderNumber FROM device_productionordernumber "
                                  "WHERE DeviceID = ") +
                       N(DevID) +
                       QStringLiteral(" ORDER BY device_productionordernumber.CreationDate DESC;"));
    // Two kinds of nothing can come back: the empty text when the device has no order number row,
    // and a null when the newest row exists but its column is null. Misc::IsEmptyValue covers
    // both.
    ado::Variant result(QStringLiteral(""));
    if (rs.RecordCount() > 0) {
        rs.MoveFirst();
        result = Trimmed(rs.Fields(QStringLiteral("ProductionOrderNumber")).Value());
    }
    rs.Close();
    return result;
}

ado::Variant DbClass::GetProdCodeWithDevID(const ado::Variant& DevID) {
    if (DevID.IsEmpty()) {
        return {};
    }
    // A device without a code gives the empty value, the same answer as for an empty DevID, so a
    // caller cannot tell the two cases apart.
    return FirstValue(QStringLiteral("SELECT device_productioncode.ProductionCode FROM "
                                     "device_productioncode WHERE "
                                     "(((device_productioncode.DeviceID)=") +
                          NumberText(DevID) + QStringLiteral("));"),
                      QStringLiteral("ProductionCode"))
        .value_or(ado::Variant());
}

// Picks the code at position ProdcodeNumber, counted from 1 at the newest. The answer is the empty
// text when the device has no codes or fewer than asked for; a null code at that position raises
// through TextOf.
QString DbClass::GetProdCodeXWithDevId(const ado::Variant& DevID,
                                       const ado::Variant& ProdcodeNumber) {
    ado::Recordset rs;
    OpenLookup(rs, QStringLiteral("SELECT device_productioncode.ProductionCode FROM "
                                  "device_productioncode WHERE "
                                  "(((device_productioncode.DeviceID)=") +
                       NumberText(DevID) +
                       QStringLiteral(")) ORDER BY device_productioncode.CreationDate DESC;"));
    QString result = QStringLiteral("");
    if (!rs.IsEOF() && !rs.IsBOF()) {
        rs.MoveFirst();
        // A null number compares as unknown: the latest code, as for 1.
        const double wanted = ProdcodeNumber.IsNull() ? 1 : ProdcodeNumber.ToDouble();
        bool pastEnd = false;
        // Moves on wanted - 1 times. For 3 the counter runs through 1 and 2, which leaves the
        // cursor on the third row; with only two rows the second move reaches the end and pastEnd
        // is set. A number of 1 or less makes no move and gives the newest code.
        for (Long counter = 1; counter < wanted; ++counter) {
            rs.MoveNext();
            if (rs.IsEOF()) {
                pastEnd = true;
                break;
            }
        }
        // Past the end there is no current row to read a field from, so the empty text set above
        // stays.
        if (!pastEnd) {
            result = TextOf(Trimmed(rs.Fields(QStringLiteral("ProductionCode")).Value()));
        }
    }
    rs.Close();
    return result;
}

Integer DbClass::GetNumberOfProdctionCodesFromDevID(Long DeviceID) {
    // Count without GROUP BY gives one row even when nothing matches, so a device without codes
    // gets its 0 from the database. The 0 below covers the case that no value comes back at all.
    const auto count = FirstValue(
        QStringLiteral("SELECT Count(device_productioncode.DeviceID) AS ProductionCodeCount FROM "
                       "device_productioncode WHERE device_productioncode.DeviceID = ") +
            N(DeviceID) + QStringLiteral(" ;"),
        QStringLiteral("ProductionCodeCount"));
    return count ? count->ToInteger() : Integer{0};
}

Integer DbClass::GetNumberOfSerialsFromDevID(Long DeviceID) {
    // The column is fetched by its alias, so the spelling in the statement and in the last
    // argument must stay the same.
    const auto count = FirstValue(
        QStringLiteral("SELECT Count(device_serialnumber.DeviceID) AS SerialumberCount FROM "
                       "device_serialnumber WHERE device_serialnumber.DeviceID = ") +
            N(DeviceID) + QStringLiteral(" ;"),
        QStringLiteral("SerialumberCount"));
    return count ? count->ToInteger() : Integer{0};
}

// True when any device at all holds the code. The text is compared as given, whereas
// InsertProdCodeWithDevID trims before it stores, so a code with blanks around it should be
// trimmed before it is asked for here.
bool DbClass::CheckProdCode(const ado::Variant& ProdCode) {
    const auto count = FirstValue(
        QStringLiteral("SELECT Count(device_productioncode.ProductionCode) AS ProdCodeCount FROM "
                       "device_productioncode WHERE device_productioncode.ProductionCode = ?;"),
        QStringLiteral("ProdCodeCount"), {ProdCode});
    return count && count->ToDouble() > 0;
}

// --- ERP copies ---------------------------------------------------------------------

ado::Variant DbClass::GetProdDescriptionFromArtNrKHK(const QString& ArtNrTB1) {
    // An article number without a production order gives the empty value, not an error.
    return FirstValue(QStringLiteral("SELECT productionorder_khk.Name FROM productionorder_khk "
                                     "WHERE productionorder_khk.ProductCode = ?;"),
                      QStringLiteral("Name"), {ado::Variant(ArtNrTB1)})
        .value_or(ado::Variant());
}

QString DbClass::GetArtNrFromPaNrKHK(const QString& PaNr) {
    QString result = QStringLiteral("");
    // Unlike the lookups around it, this one keeps database errors from its caller. The result is
    // assigned only once TextOf has succeeded, so a failed query and a null product code both go
    // to Report and leave the empty text.
    try {
        const auto artNr = FirstValue(
            QStringLiteral("SELECT productionorder_khk.ProductCode FROM productionorder_khk "
                           "WHERE productionorder_khk.ProductionOrderNumber = ?;"),
            QStringLiteral("ProductCode"), {ado::Variant(PaNr)});
        if (artNr) {
            result = TextOf(*artNr);
        }
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("GetArtNrFromPaNrKHK"));
    }
    return result;
}

bool DbClass::GetTestReqiredFromBillOfMat(const QString& BillOfMat) {
    // Variation is sorted downwards, so with variations 0 and 2 on file the flag of 2 decides. A
    // bill of materials that is not on file, or a null flag, means no test is required.
    return IsTrueFlag(FirstValue(
        QStringLiteral("SELECT productioncode_count_khk.TestRequired, "
                       "productioncode_count_khk.Variation FROM productioncode_count_khk WHERE "
                       "productioncode_count_khk.BillOfMaterials = ? ORDER BY "
                       "productioncode_count_khk.Variation DESC;"),
        QStringLiteral("TestRequired"), {ado::Variant(BillOfMat)}));
}

Integer DbClass::GetSerNrCountFromBillOfMat(const QString& BillOfMat) {
    // Uses the same order as GetTestReqiredFromBillOfMat, so the count and the test flag come from
    // the same variation. An unknown bill of materials counts as 0.
    const auto count = FirstValue(
        QStringLiteral("SELECT productioncode_count_khk.SerialNumberCount, "
                       "productioncode_count_khk.Variation FROM productioncode_count_khk WHERE "
                       "productioncode_count_khk.BillOfMaterials = ? ORDER BY "
                       "productioncode_count_khk.Variation DESC;"),
        QStringLiteral("SerialNumberCount"), {ado::Variant(BillOfMat)});
    return count ? count->ToInteger() : Integer{0};
}

Integer DbClass::GetProdCodeCountFromBillOfMat(const QString& BillOfMat) {
    // The lowest variation here, unlike the two lookups above.
    const auto count = FirstValue(
        QStringLiteral("SELECT productioncode_count_khk.ProductionCodeCount, "
                       "productioncode_count_khk.Variation FROM productioncode_count_khk WHERE "
                       "productioncode_count_khk.BillOfMaterials = ? ORDER BY "
                       "productioncode_count_khk.Variation ASC;"),
        QStringLiteral("ProductionCodeCount"), {ado::Variant(BillOfMat)});
    return count ? count->ToInteger() : Integer{0};
}

// --- recording ----------------------------------------------------------------------

bool DbClass::InsertProdCodeWithDevID(QString& ProdCode, Long DevID) {
    // The lookups stand inside the try as well, so a link lost while searching for the holder is
    // shown to the user just like one lost during the insert.
    try {
        // Trimmed in the caller's own string, which therefore holds the stored form afterwards,
        // even when the code is refused.
        ProdCode = ProdCode.trimmed();
        const ado::Variant holder = GetDevIdFromProdCodeOrSerNr(ProdCode, QStringLiteral(""));
        if (!Misc::IsEmptyValue(holder)) {
            const ado::Variant assNr = GetAssemblyfromDevID(holder.ToLong());
            // Either way the code is refused; only the message differs. If device 7 holds the code
            // and sits in an assembly, a request for device 8 gets the first message and a request
            // for device 7 the second. A holder outside any assembly also leads to the second.
            if (!Misc::IsEmptyValue(assNr) && holder.ToDouble() != DevID) {
                ui::MsgBox(
                    QStringLiteral("Produktionscode wurde bereits einem anderen Artikel in "
                                   "einem anderen Zusammenbau zugewiesen"));
                return false;
            }
            ui::MsgBox(
                QStringLiteral("Produktionscode wurde bereits verwendet und kann nicht "
                               "nocheinmal zugewiesen werden."));
            return false;
        }
        Execute(QStringLiteral("INSERT INTO device_productioncode ( DeviceID, ProductionCode ) "
                               "VALUES ( ") +
                    N(DevID) + QStringLiteral(", ? );"),
                {ado::Variant(ProdCode)});
        return true;
    } catch (const ado::Error& e) {
        // The refusal's text only for a refused insert: a lost link says so.
        if (e.Number() == ado::kErrFailed) {
            ui::MsgBox(QStringLiteral("Produktionscode wurde diesem Artikel bereits zugewiesen"));
        } else if (e.Number() == ado::kErrLinkLost) {
            ui::MsgBox(ErrorText(e));
        }
        // Errors with any other number arrive here too and give false without a message.
        return false;
    }
}

void DbClass::InsertPaNrWithDevID(QString& PaNr, Long DevID) {
    // The caller's string is trimmed in place. Errors from the insert are not caught here as they
    // are in InsertProdCodeWithDevID, so the caller has to be ready for an ado::Error.
    PaNr = PaNr.trimmed();
    Execute(QStringLiteral("INSERT INTO device_productionordernumber ( DeviceID, "
                           "ProductionOrderNumber ) VALUES ( ") +
                N(DevID) + QStringLiteral(", ? );"),
            {ado::Variant(PaNr)});
}

void DbClass::InsertArtNrWithDevID(QString& ArtNr, Long DevID, const ado::Variant& Suffix) {
    ArtNr = ArtNr.trimmed();
    // Empty and null are tested first, so that only a real value is converted to a number. A
    // suffix of 0 is treated like none.
    const bool noSuffix = Suffix.IsEmpty() || Suffix.IsNull() || Suffix.ToDouble() == 0;
    if (noSuffix) {
        // Suffix left to the column's default.
        Execute(QStringLiteral("INSERT INTO device_productcode ( DevID, ProductCode ) VALUES ( ") +
                    N(DevID) + QStringLiteral(", ? );"),
                {ado::Variant(ArtNr)});
        return;
    }
    // The suffix is written as a number and the article number bound as text: suffix 3 ends the
    // statement with ", ?, 3 );". This adds a row, and GetArtNrFromDevID then reads whichever row
    // has the latest CreationDate.
    Execute(
        QStringLiteral("INSERT INTO device_productcode ( DevID, ProductCode, Suffix ) VALUES ( ") +
            N(DevID) + QStringLiteral(", ?, ") + N(Suffix.ToLong()) + QStringLiteral(" );"),
        {ado::Variant(ArtNr)});
}

// Inserting adds a row and keeps the older ones as they were; this overwrites the number in all of
// them. A device without a row gets none, and no error tells the caller so.
void DbClass::UpdateArtNrWithDevID(const QString& ArtNr, Long DevID,
                                   const ado::Variant& /*Suffix*/) {
    // Every row of the device, the text as given; the suffix stays as stored.
    Execute(QStringLiteral("UPDATE device_productcode SET ProductCode = ? WHERE DevID = ") +
                N(DevID) + QStringLiteral(";"),
            {ado::Variant(ArtNr)});
}
