#pragma once
// System helpers of module Misc: the last-write date of a local file, the
// conversion of a file time into the program's date-time value, and the
// computer's name. No state.

#include "winhelpers/AutomationDate.h"

#include <QString>
#include <cstdint>

namespace Misc {

// The operating system's file time: 100-nanosecond intervals since
// 1 January 1601, UTC.
using FileTime = std::uint64_t;

// The file time's calendar fields, kept in UTC; milliseconds are dropped.
winhelpers::AutomationDate FileTimeToDate(FileTime ft);

// Last-write time of a local file in UTC, or the zero date when the file
// cannot be opened for reading. Never raises.
winhelpers::AutomationDate GetFileWriteDate(const QString& Path);

// The computer's name, as Windows gives it for the machine (elsewhere made
// from the host name the same way), so that a station's KHK and CSV files keep
// their names on either system. Raises ado::Error with the system's error code
// when the system cannot tell it.
QString GetLocalComputerName();

// The operating-system user the program runs as (the account's log-on name);
// empty when the system cannot tell it.
QString GetOsUserName();

// The computer name Windows derives from a host name: its first label, upper
// case, at most 15 characters ("packplatz-03.werk.local" gives "PACKPLATZ-03").
QString ComputerNameOfHost(const QString& hostName);

}  // namespace Misc
