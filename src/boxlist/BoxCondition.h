#pragma once
// The selection of the chosen boxes as every query of the box list and its
// reports puts it: box.BoxSNr equal to one of the box numbers of the box list.
// Box numbers are what workers type or scan, so they only ever travel as
// bound parameters.

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

#include <QString>
#include <QStringList>

namespace boxlist {

// True for an entry that counts as no choice: empty, null or the empty text.
bool IsEmptyBoxNumber(const ado::Variant& value);

// The non-empty box numbers of `boxList` (field BoxID) in list order. Walks
// the list from its first entry to its end, so the current entry ends up
// after the last one; a pending entry is stored first (and may be refused).
QStringList ChosenBoxNumbers(ado::Recordset& boxList);

// "(box.BoxSNr = ? OR box.BoxSNr = ? ...)" with one mark per box number, the
// numbers appended to `params` in the same order. Empty text for no numbers:
// the caller has nothing to select then.
QString BoxCondition(const QStringList& boxNumbers, ado::Params& params);

// FROM and WHERE of every statement over the current serial number of each
// device in the chosen boxes: device_serialnumber joined to device_box and
// box, and to the derived table T1 (DevID, MaxvonCreationDate, BoxSNr per
// device and box, restricted by the box condition), so that only the row
// with the latest CreationDate of each device is left. The caller puts its
// own SELECT (and GROUP BY) around it; the box numbers are appended to
// `params`. Empty text for no box numbers.
QString LatestSerNrFromClause(const QStringList& boxNumbers, ado::Params& params);

// The box list's serial-number statement: SerialNumber, BoxID and BoxSNr of
// every device in the chosen boxes, in the order the database gives them.
// Empty text for no box numbers.
QString SerNrListQuery(const QStringList& boxNumbers, ado::Params& params);

}  // namespace boxlist
