#pragma once
// The CSV serial-number file: box number and serial number of every row of
// the serial-number list, semicolon-separated, wherever the worker chooses.

#include "platform/ado/Recordset.h"

namespace boxlist {

// "CVS Datei erstellen": asks for the target through the save dialog
// (proposing <computer>_SNR.csv), writes the header "Box;SerNr." and one line
// per row (fields BoxSNr, SerialNumber), reads the file back and tells how
// many serial numbers it holds. An empty list gives "Keine Daten vorhanden"
// and no dialog, a list closed by a failed refresh says that it could not be
// read, also without a dialog. A target that cannot be written gets a
// message naming it, and an existing file there is left unchanged.
void MkCSVFile(ado::Recordset& serNrList);

}  // namespace boxlist
