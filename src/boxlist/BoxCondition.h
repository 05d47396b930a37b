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

}  // namespace boxlist
