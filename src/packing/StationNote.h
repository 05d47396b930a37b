#pragma once
// The station's part of the box history's rows: the computer's name as the
// KHK file names it, the operating-system user, the program's version, and how
// the change came about.

#include "db/DbClass.h"

namespace packing {

DbClass::HistoryNote StationNote(DbClass::Way way);

}  // namespace packing
