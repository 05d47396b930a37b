/*
 * Lays out a one-page box label and works out how large its barcode can be. The content is encoded
 * and measured first, independent of the paper; a paper size is then fitted against it, which
 * gives the module width and tells whether width and height suffice. A label that is too small is
 * refused, and the error names the smallest workable size, found by running the same fit on
 * growing sizes. Settings and messages are in millimetres, the layout in twips, so measuring and
 * drawing must round alike.
 */
#include "label/BoxLabel.h"

#include "label/Code128.h"
#include "platform/settings/Settings.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace label {

namespace {

// A twip is 1/1440 inch, so a millimetre is about 56.7 of them.
constexpr double kTwipsPerMm = report::kTwipsPerInch / 25.4;
constexpr double kMarginMm = 3.0;  // thermal printers leave about that unprinted
constexpr double kGapMm = 1.0;     // between the rows
constexpr double kBarTextGapMm = 0.5;

double Twips(double mm) {
    return mm * kTwipsPerMm;
}

// This font and the two below serve both for measuring in Content and for drawing in
// BoxLabelReport; using another one in just one of these places would make the fit wrong.
report::Font CompanyFont() {
    report::Font f;
    f.size = 8;
    return f;
}

report::Font NumberFont() {
    report::Font f;
    f.size = 14;
    f.bold = true;
    return f;
}

report::Font InfoFont() {
    report::Font f;
    f.size = 10;
    return f;
}

// The small allowance keeps floating-point noise from adding a twip: 300.0000000001 gives 300,
// 300.2 gives 301.
int Ceil(double twips) {
    return static_cast<int>(std::ceil(twips - 1e-9));
}

QString CountText(const BoxLabelData& data) {
    return QStringLiteral("Anzahl: ") + QString::number(data.count);
}

double TextWidth(const QString& text, const report::Font& font) {
    return QFontMetricsF(report::MakeQFont(font)).horizontalAdvance(text);
}

// Millimetres as a worker reads them: "100", "50,5".
QString MmText(double mm) {
    return QLocale(QLocale::German).toString(mm, 'g', 6);
}

// Everything of the label that the paper size does not change, twips.
struct Content {
    Barcode code;
    bool company = false;
    int companyHeight = 0;
    int numberHeight = 0;
    int infoHeight = 0;
    double textWidth = 0;  // the widest row of text that must not be cut

    explicit Content(const BoxLabelData& data) : code(Code128(data.boxSNr)) {
        company = !data.companyLine.trimmed().isEmpty();
        companyHeight = company ? Ceil(report::LineHeight(CompanyFont())) : 0;
        numberHeight = Ceil(report::LineHeight(NumberFont()));
        infoHeight = Ceil(report::LineHeight(InfoFont()));
        // The company line is not counted, so a long one does not make a label too small. Count
        // and date share a row and need 3 mm between them.
        textWidth = std::max(TextWidth(data.boxSNr, NumberFont()),
                             TextWidth(CountText(data), InfoFont()) + Twips(3 * kGapMm) +
                                 TextWidth(report::ShortDateText(), InfoFont()));
    }

    // Height of the rows around the bars, with their gaps.
    int TextRows() const {
        // Rounds piece by piece just as BoxLabelReport advances `top`; change the two together, or
        // the rows no longer add up to the label's height.
        return (company ? companyHeight + Ceil(Twips(kGapMm)) : 0) + Ceil(Twips(kBarTextGapMm)) +
               numberHeight + Ceil(Twips(kGapMm)) + infoHeight;
    }
    int QuietModules() const { return code.modules + 2 * kQuietZoneModules; }
};

// The room a label of one size leaves, twips, and whether the barcode fits:
// modules as wide as the width allows with the quiet zones, no wider than
// the bars' height allows, within limits.
struct Fit {
    int margin = 0;
    int width = 0;
    int height = 0;
    int barHeight = 0;
    double module = 0;
    bool widthOk = false;
    bool heightOk = false;
};

Fit FitInto(const Content& c, LabelSize size) {
    Fit f;
    const QSize paper = PaperTwips(size);
    f.margin = static_cast<int>(std::lround(Twips(kMarginMm)));
    f.width = paper.width() - 2 * f.margin;
    f.height = paper.height() - 2 * f.margin;
    // Negative on a very low label; heightOk is then false, and BoxLabelReport throws before it
    // uses the module.
    f.barHeight = f.height - c.TextRows();
    // byWidth spreads the width over the bars and both quiet zones. byHeight is the widest module
    // at which the bars still reach 15 % of the symbol's length: 1500 twips of height and 100
    // modules give 1500 / 15 = 100 twips, which the 1 mm cap cuts to about 56.7.
    const double byWidth = static_cast<double>(f.width) / c.QuietModules();
    const double byHeight = f.barHeight / (kBarHeightPerLength * c.code.modules);
    // The allowance lets a module exactly at the limit pass despite floating-point error.
    const double least = Twips(kMinModuleMm) - 1e-9;
    f.module = std::min({byWidth, byHeight, Twips(kMaxModuleMm)});
    f.widthOk = f.width >= c.textWidth && byWidth >= least;
    f.heightOk = f.barHeight >= Twips(kMinBarHeightMm) && byHeight >= least;
    return f;
}

// In whole millimetres: from the size the narrowest modules need, up to the
// first that the rounding to twips lets through.
LabelSize Smallest(const Content& c) {
    const double module = Twips(kMinModuleMm);
    const double width = std::max(module * c.QuietModules(), c.textWidth) + 2 * Twips(kMarginMm);
    const double bars =
        std::max(Twips(kMinBarHeightMm), kBarHeightPerLength * c.code.modules * module);
    const double height = bars + c.TextRows() + 2 * Twips(kMarginMm);
    LabelSize size{std::ceil(width / kTwipsPerMm), std::ceil(height / kTwipsPerMm)};
    // FitInto rounds paper and margins to twips, which can take away the last fraction needed; the
    // side that fails then grows by 1 mm and the other stays.
    for (int tries = 0; tries < 10; ++tries) {
        const Fit f = FitInto(c, size);
        if (f.widthOk && f.heightOk) {
            break;
        }
        size.widthMm += f.widthOk ? 0 : 1;
        size.heightMm += f.heightOk ? 0 : 1;
    }
    return size;
}

double ReadMm(const char* key, double defaultValue) {
    const QString text = settings::Text(key).trimmed();
    if (text.isEmpty()) {
        return defaultValue;
    }
    bool ok = false;
    // Comma and point both serve as decimal sign: "50,5" is read as 50.5. "1.000,5" ends up with
    // two points and is refused.
    const double mm = QString(text).replace(u',', u'.').toDouble(&ok);
    if (!ok || !std::isfinite(mm) || mm <= 0 || mm > 10000) {
        throw LabelError(QStringLiteral("Die Etikettengröße in den Einstellungen ist keine Zahl "
                                        "von Millimetern: %1 = „%2“. Bitte zum Beispiel %1=100 "
                                        "eintragen.")
                             .arg(QLatin1String(key), text)
                             .toStdString());
    }
    return mm;
}

}  // namespace

// 100 x 50 mm gives 5669 x 2835 twips. The fit and the final layout both use this, so the page
// laid out is the one that was checked.
QSize PaperTwips(LabelSize size) {
    return QSize(static_cast<int>(std::lround(Twips(size.widthMm))),
                 static_cast<int>(std::lround(Twips(size.heightMm))));
}

LabelSize SmallestSize(const BoxLabelData& data) {
    return Smallest(Content(data));
}

report::Report BoxLabelReport(const BoxLabelData& data, LabelSize size) {
    const Content c(data);
    const Fit fit = FitInto(c, size);
    if (!fit.widthOk || !fit.heightOk) {
        const LabelSize smallest = Smallest(c);
        throw LabelError(QStringLiteral("Das Etikett ist mit %1 × %2 mm zu klein für einen "
                                        "lesbaren Strichcode. Das kleinste Etikett ist %3 × %4 mm "
                                        "groß. Bitte Label/WidthMm und Label/HeightMm in den "
                                        "Einstellungen anpassen.")
                             .arg(MmText(size.widthMm), MmText(size.heightMm),
                                  MmText(smallest.widthMm), MmText(smallest.heightMm))
                             .toStdString());
    }
    const int width = fit.width;
    const int margin = fit.margin;
    const double module = fit.module;
    // The bars fill the free height up to half the symbol's length: 100 modules of 50 twips allow
    // 2500 twips. What is left over stays blank below the last row.
    const int barHeight =
        std::min(fit.barHeight, Ceil(kMaxBarHeightPerLength * c.code.modules * module));

    report::Report r;
    r.title = QStringLiteral("Etikett ") + data.boxSNr;
    r.width = width;
    r.margins = {margin, margin, margin, margin};
    report::Section& body = r.section(report::SectionKind::GroupHeader);
    body.name = QStringLiteral("Etikett");
    body.height = fit.height;
    body.keepTogether = true;

    int top = 0;
    if (c.company) {
        body.controls.push_back(report::MakeLabel(
            QStringLiteral("lblCompany"), data.companyLine.trimmed(),
            QRect(0, top, width, c.companyHeight), CompanyFont(), report::Alignment::Center));
        top += c.companyHeight + Ceil(Twips(kGapMm));
    }
    // Without the quiet zones: centring leaves room for them at the sides, as the module is at
    // most width / QuietModules().
    const double barsWidth = module * c.code.modules;
    std::vector<QRectF> fills;
    fills.reserve(c.code.bars.size());
    for (const Bar& bar : c.code.bars) {
        // Each bar is placed from its own start in fractions of a twip, so rounding errors do not
        // add up along the symbol.
        fills.emplace_back(bar.start * module, 0, bar.width * module, barHeight);
    }
    body.controls.push_back(report::MakeFill(
        QStringLiteral("Barcode"),
        QRect(static_cast<int>((width - barsWidth) / 2), top, Ceil(barsWidth), barHeight),
        std::move(fills)));
    top += barHeight + Ceil(Twips(kBarTextGapMm));
    body.controls.push_back(report::MakeTextBox(
        QStringLiteral("txtBoxSNr"), QStringLiteral("BoxSNr"), QRect(0, top, width, c.numberHeight),
        NumberFont(), QString(), report::Alignment::Center));
    top += c.numberHeight + Ceil(Twips(kGapMm));
    // One row, the count at the left and the date at the right; the width
    // checked above keeps them apart.
    const QRect row(0, top, width, c.infoHeight);
    body.controls.push_back(report::MakeTextBox(QStringLiteral("txtCount"),
                                                QStringLiteral("CountText"), row, InfoFont()));
    body.controls.push_back(report::MakeLabel(QStringLiteral("PrintDate"), QStringLiteral("%d"),
                                              row, InfoFont(), report::Alignment::Right));
    return r;
}

report::Document BoxLabelDocument(const BoxLabelData& data, LabelSize size) {
    const report::Report r = BoxLabelReport(data, size);
    report::MemoryDataSource source;
    // One parent record, so one group and one label. The keys must match the field names of the
    // text boxes in BoxLabelReport.
    source.AddParent(
        {{QStringLiteral("BoxSNr"), data.boxSNr}, {QStringLiteral("CountText"), CountText(data)}});
    return report::Layout(r, source, PaperTwips(size));
}

LabelSize ConfiguredSize() {
    // The two keys are read independently: one that is unset takes its default, 100 or 50 mm,
    // beside the other's configured value.
    const LabelSize defaults;
    return {ReadMm(settings::kLabelWidthMm, defaults.widthMm),
            ReadMm(settings::kLabelHeightMm, defaults.heightMm)};
}

QString ConfiguredCompanyLine() {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    // A setting that starts with a blank line gives an empty text here, and the label then has no
    // company row.
    return settings::Text(settings::kReportCompanyFooter).split(breaks).value(0).trimmed();
}

}  // namespace label
