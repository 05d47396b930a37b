#pragma once
// The serial numbers of a box in three columns, shared by both package
// reports: each child row takes the serial numbers of the next two rows into
// SerialNumber2 and SerialNumber3, and those two rows go. Reading the rows
// left to right, top to bottom then gives the serial numbers in the order
// the query returned them. Everything happens in memory only.

#include "platform/ado/Recordset.h"
#include "platform/report/Report.h"

namespace boxlist {

// The chapter column of the shaped box data that holds a box's devices.
inline constexpr const char* kDetailsChapter = "cmmDetails";

// One box's child rows (fields SerialNumber, SerialNumber2, SerialNumber3):
// groups of three become one row; a short last group gets the empty text in
// the columns it lacks. A list without rows stays as it is.
void ArrangeInThreeColumns(ado::Recordset& details);

// Every parent row of the shaped box data, through its cmmDetails chapter.
void ArrangeBoxesInThreeColumns(ado::Recordset& shaped);

// The detail band both reports print: the three columns, 2265 twips wide at
// 567, 3118 and 5669 twips, Arial 8.25, over cmmDetails.
report::Section ThreeColumnDetail();

}  // namespace boxlist
