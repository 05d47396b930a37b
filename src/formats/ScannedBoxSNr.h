#pragma once
// A box serial number as it arrives from a scanner or the keyboard. A scanner
// may send a blank or a line break around the number, and one set up to tell
// the symbology puts its identifier in front (Code 128: "]C0"). None of that
// is part of the number.

#include <QString>

namespace label {

// The box serial number in `entry` when, without blanks, tabs and line breaks
// around it and without one leading symbology identifier ("]", a letter, a
// letter or digit), it is "B" (or "b") and ten digits: then "B" and the ten
// digits. Any other entry comes back unchanged, so that everything typed
// reaches the lookup as before.
QString ScannedBoxSNr(const QString& entry);

}  // namespace label
