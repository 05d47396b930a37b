#pragma once
// The KHK serial-number file: the current serial numbers of the chosen boxes,
// one per line, in Sage\SNC\DAT on the ERP file server's share, under a name
// made from the computer's name, so each packing station has its own file.

#include "platform/ado/Recordset.h"

#include <QString>

namespace boxlist {

// The folder of the KHK files: \\<ErpFileServer>\Sage\SNC\DAT on Windows;
// elsewhere the share \\<ErpFileServer>\Sage is reached through the mount
// point of setting Erp/ShareMountPoint, giving <mount>/SNC/DAT. Throws
// std::runtime_error with the message to show when the setting is missing
// or the settings file cannot be used.
QString KhkDirectory();

// "0" + computer name + "_SNR.txt".
QString KhkFileName(const QString& computerName);

// "KHK Datei erstellen": writes field SerialNumber of every row of
// `serNrList`, reads the file back and tells how many lines it holds. A list
// closed by a failed refresh and other failures (no computer name, share
// missing or read-only, disk full) are shown in a message box, and an
// existing file is left unchanged.
void MkKHKFile(ado::Recordset& serNrList);

}  // namespace boxlist
