#pragma once
// The latest serial number of each device in some boxes, as every statement
// over whole boxes reads it: a derived table T1 of each device's newest
// CreationDate (MaxvonCreationDate), joined back to device_serialnumber on
// device and date, so that only each device's newest rows are left. Every
// statement keeps the wording it has always been sent with.

#include <QString>

namespace db {

// Which statement the FROM clause is for.
enum class LatestSerNrWording {
    BoxEditor,       // the box editor's list of one box
    ChangedDevices,  // the box editor's changes: only the devices of `changed`
    BoxList,         // the box list and the package report's data: device_box and box joined too
    ReportSerNrs,    // the package report's serial numbers for the article lookup
};

// The FROM clause, from its keyword to the end of its WHERE clause (none for
// ChangedDevices). `boxes` is the condition that picks the boxes inside T1
// (on device_box, or on box where the wording joins it); `changed`, for
// ChangedDevices only, the derived table of the devices wanted (column DevID).
QString LatestSerNrFrom(LatestSerNrWording wording, const QString& boxes,
                        const QString& changed = QString());

}  // namespace db
