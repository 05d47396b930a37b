#pragma once
// The label on a box: its serial number as a Code 128 barcode with the number
// in plain text under it, the number of devices, the date of printing and
// the company line, laid out by the report engine on a page of the label's
// size.

#include "platform/report/Layout.h"
#include "platform/report/Report.h"

#include <QString>
#include <stdexcept>

namespace label {

// A label that cannot be made; what() is the German text for the worker.
class LabelError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct LabelSize {
    double widthMm = 100;
    double heightMm = 50;
};

// Narrowest bar that every reader and a 203 dpi thermal printer (two dots)
// still handle, and the widest one worth printing.
inline constexpr double kMinModuleMm = 0.25;
inline constexpr double kMaxModuleMm = 1.0;
// Lowest bars a hand scanner still hits at a slant; and bars at least this
// part of the symbol's length, and at most that (a big label, an A4 sheet,
// gets no wall of bars).
inline constexpr double kMinBarHeightMm = 6.35;
inline constexpr double kBarHeightPerLength = 0.15;
inline constexpr double kMaxBarHeightPerLength = 0.5;

struct BoxLabelData {
    QString boxSNr;
    int count = 0;
    QString companyLine;  // may be empty
};

// The label's design for `size`. Throws LabelError when the size cannot hold
// the barcode at kMinModuleMm (the text names the smallest size) and
// BarcodeError when the number cannot be encoded.
report::Report BoxLabelReport(const BoxLabelData& data, LabelSize size);
// The laid-out label: one page of `size`.
report::Document BoxLabelDocument(const BoxLabelData& data, LabelSize size);

// The smallest label, in whole millimetres, that holds this label's content.
LabelSize SmallestSize(const BoxLabelData& data);

// The size the settings give (default 100 x 50 mm). Throws LabelError for a
// value that is not a positive number, naming the key.
LabelSize ConfiguredSize();
// The first line of the company data of the report footers.
QString ConfiguredCompanyLine();

// Paper of the given size in twips.
QSize PaperTwips(LabelSize size);

}  // namespace label
