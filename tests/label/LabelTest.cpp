// The box label without a database: its layout, the sizes it refuses, the
// barcode read back from the printed page by a real reader, the size
// settings, and what is stripped from a scanned box number.
#include "formats/ScannedBoxSNr.h"
#include "label/BoxLabel.h"
#include "label/Code128.h"
#include "platform/report/Paint.h"
#include "platform/settings/Settings.h"
#include "support/HostProgram.h"
#include "support/SettingsFile.h"
#include "support/TmpBase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using label::BoxLabelData;
using label::LabelSize;

namespace {

// A twip is 1/1440 inch and an inch is 25.4 mm, so a millimetre is about 56.7 twips and the 100 mm
// label about 5669 wide.
constexpr double kTwipsPerMm = 1440 / 25.4;

// The count defaults to 12, which the layout test expects to read as "Anzahl: 12".
BoxLabelData Box(const QString& boxSNr, int count = 12) {
    return {boxSNr, count, QStringLiteral("Muster Elektronik GmbH")};
}

// What a barcode reader finds on the label's page printed at `dpi`.
QString ReadBack(const report::Document& doc, int dpi, const QString& dir) {
    // The same name for each call, so the file always holds the latest label; the read-back test
    // uses the last one after its loops.
    const QString pdf = dir + QStringLiteral("/label.pdf");
    // EXPECT, because gtest's ASSERT macros return without a value and can't be used in a function
    // that returns a QString.
    EXPECT_TRUE(report::WritePdf(doc, pdf));
    // Without the extension: pdftoppm adds .png itself, and -singlefile keeps it from adding a
    // page number, so the name given to zbarimg below is right.
    const QString png = dir + QStringLiteral("/label-%1").arg(dpi);
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
             QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, png});
    // --raw leaves out the barcode type that zbarimg otherwise puts before the data, and trimmed()
    // takes off the line end, so the result can be compared with the number directly.
    return RunTool(QStringLiteral("zbarimg"),
                   {QStringLiteral("--raw"), QStringLiteral("-q"), png + QStringLiteral(".png")})
        .trimmed();
}

TEST(BoxLabel, LaysOutOnePageOfTheLabelSize) {
    // The empty braces stand for a default LabelSize, which must give the 100 x 50 mm checked
    // below.
    const report::Document doc = label::BoxLabelDocument(Box(QStringLiteral("B0000000042")), {});
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(doc.title, QStringLiteral("Etikett B0000000042"));
    // One twip of tolerance, since the millimetres don't come out as whole twips.
    EXPECT_NEAR(doc.paper.width(), 100 * kTwipsPerMm, 1);
    EXPECT_NEAR(doc.paper.height(), 50 * kTwipsPerMm, 1);
    const report::Page& page = doc.pages.front();

    const report::PlacedItem* bars = page.Item(QStringLiteral("Barcode"));
    const report::PlacedItem* number = page.Item(QStringLiteral("txtBoxSNr"));
    const report::PlacedItem* count = page.Item(QStringLiteral("txtCount"));
    const report::PlacedItem* date = page.Item(QStringLiteral("PrintDate"));
    const report::PlacedItem* company = page.Item(QStringLiteral("lblCompany"));
    // Item gives a pointer, so all five are checked before the first is used; a missing one ends
    // the test here.
    ASSERT_TRUE(bars && number && count && date && company);
    EXPECT_EQ(number->text, QStringLiteral("B0000000042"));
    EXPECT_EQ(count->text, QStringLiteral("Anzahl: 12"));
    EXPECT_EQ(date->text, report::ShortDateText());
    EXPECT_EQ(company->text, QStringLiteral("Muster Elektronik GmbH"));

    // The bars: the symbol's own, at one module width, with the quiet zones on
    // the paper, above the number.
    const label::Barcode code = label::Code128(QStringLiteral("B0000000042"));
    // One filled rectangle for each bar of the symbol. The sizes must match before the loop uses
    // one index for both.
    ASSERT_EQ(bars->fills.size(), code.bars.size());
    // The module width in twips, worked out backwards from the first bar: a fill of 34 twips for a
    // bar 2 modules wide would give 17, about 0.3 mm. All other bars are then measured against it.
    const double module = bars->fills.front().width() / code.bars.front().width;
    EXPECT_GE(module, label::kMinModuleMm * kTwipsPerMm);
    EXPECT_LE(module, label::kMaxModuleMm * kTwipsPerMm);
    // Start values beyond either end, so the first bar replaces both and the loop leaves the outer
    // edges of the whole symbol.
    double left = 1e9;
    double right = 0;
    for (size_t i = 0; i < code.bars.size(); ++i) {
        // A reader tells the characters apart by the ratio of the widths, so no bar may be rounded
        // by itself.
        EXPECT_NEAR(bars->fills[i].width(), code.bars[i].width * module, 0.01);
        left = std::min(left, bars->fills[i].left());
        right = std::max(right, bars->fills[i].right());
        EXPECT_LE(bars->fills[i].bottom(), number->rect.top());
        EXPECT_GE(bars->fills[i].height(), label::kMinBarHeightMm * kTwipsPerMm);
    }
    // The blank margin beside the bars grows with the module width, so it is checked in modules
    // and not in millimetres. The right side is measured from the paper's edge.
    EXPECT_GE(left, label::kQuietZoneModules * module);
    EXPECT_LE(right, doc.paper.width() - label::kQuietZoneModules * module);
    EXPECT_LT(number->rect.bottom(), count->rect.top());
    EXPECT_LE(count->rect.bottom(), doc.paper.height());
}

// An A4 sheet as the label: modules of the widest kind, bars no taller than
// half the symbol's length, the text right under them.
TEST(BoxLabel, BigLabelKeepsTheBarcodeInProportion) {
    const report::Document doc =
        label::BoxLabelDocument(Box(QStringLiteral("B0000000042")), {210, 297});
    ASSERT_EQ(doc.pages.size(), 1u);
    const report::PlacedItem* bars = doc.pages.front().Item(QStringLiteral("Barcode"));
    const report::PlacedItem* number = doc.pages.front().Item(QStringLiteral("txtBoxSNr"));
    ASSERT_TRUE(bars && number);
    const label::Barcode code = label::Code128(QStringLiteral("B0000000042"));
    const double module = bars->fills.front().width() / code.bars.front().width;
    // The sheet has room for wider bars, so the module width must stop at its upper limit instead
    // of filling the 210 mm.
    EXPECT_NEAR(module, label::kMaxModuleMm * kTwipsPerMm, 0.01);
    // code.modules * module is the symbol's length in twips; the 1 added allows for rounding.
    EXPECT_LE(bars->rect.height(), label::kMaxBarHeightPerLength * code.modules * module + 1);
    // Less than one millimetre between the bars and the number, however much of the sheet is left
    // over.
    EXPECT_LT(number->rect.top() - bars->rect.bottom(), kTwipsPerMm);
}

// The reader returns exactly the box serial number: at a thermal printer's
// 203 dpi and at 300 dpi, on the default label and on the smallest one.
TEST(BoxLabel, BarcodeReadsBackAsTheBoxSerialNumber) {
    // The directory is removed when dir goes out of scope, so everything that reads the files has
    // to run inside this test.
    QTemporaryDir dir(TmpBase() + QStringLiteral("/readback-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    // All have a B and ten digits, up to 2147483647, the largest signed 32-bit number. With two
    // sizes and two resolutions each, that makes 16 labels read back.
    const QString boxes[] = {QStringLiteral("B0000000001"), QStringLiteral("B0000000042"),
                             QStringLiteral("B1234567890"), QStringLiteral("B2147483647")};
    for (const QString& box : boxes) {
        const BoxLabelData data = Box(box, 7);
        // The smallest size depends on the data, so it is worked out anew for each box.
        for (const LabelSize size : {LabelSize{}, label::SmallestSize(data)}) {
            const report::Document doc = label::BoxLabelDocument(data, size);
            for (const int dpi : {203, 300}) {
                EXPECT_EQ(ReadBack(doc, dpi, dir.path()), box)
                    << box.toStdString() << " on " << size.widthMm << " x " << size.heightMm
                    << " mm at " << dpi << " dpi";
            }
        }
    }
    // The number in plain text under the bars, and the rest of the label.
    const QString text = RunTool(QStringLiteral("pdftotext"),
                                 {dir.path() + QStringLiteral("/label.pdf"), QStringLiteral("-")});
    // label.pdf is now the one written last: the last box on its smallest label, so the text has
    // to fit there too.
    EXPECT_TRUE(text.contains(QStringLiteral("B2147483647"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Anzahl: 7"))) << text.toStdString();
}

TEST(BoxLabel, RefusesASizeTooSmallForAReadableBarcode) {
    const BoxLabelData data = Box(QStringLiteral("B0000000001"), 3);
    const LabelSize smallest = label::SmallestSize(data);
    // The smallest size holds it, at the narrowest module width or wider.
    EXPECT_NO_THROW(label::BoxLabelDocument(data, smallest));
    // Upper bounds only, so that a layout change can't make the smallest label grow unnoticed.
    EXPECT_LT(smallest.widthMm, 60);
    EXPECT_LT(smallest.heightMm, 40);
    // arg() writes a fraction with a point, while the message uses a comma, as in "25,5" below.
    // The comparison therefore needs a smallest size in whole millimetres.
    const QString named = QStringLiteral("Das kleinste Etikett ist %1 × %2 mm groß")
                              .arg(smallest.widthMm)
                              .arg(smallest.heightMm);
    // The third case is wide enough and fails by its height alone; the last is too small both ways
    // and shows how a fraction is written.
    const struct {
        LabelSize size;
        QString told;
    } cases[] = {
        // A millimetre less either way is too small: the size named is the smallest.
        {{smallest.widthMm - 1, smallest.heightMm},
         QStringLiteral("mit %1 × %2 mm").arg(smallest.widthMm - 1).arg(smallest.heightMm)},
        {{smallest.widthMm, smallest.heightMm - 1},
         QStringLiteral("mit %1 × %2 mm").arg(smallest.widthMm).arg(smallest.heightMm - 1)},
        {{100, smallest.heightMm - 1},
         QStringLiteral("mit 100 × %1 mm").arg(smallest.heightMm - 1)},
        {{25.5, 12}, QStringLiteral("mit 25,5 × 12 mm")},
    };
    for (const auto& c : cases) {
        // Caught by hand instead of with EXPECT_THROW, because the message is checked too: it must
        // name the refused size, the smallest one and the setting to change.
        try {
            label::BoxLabelDocument(data, c.size);
            ADD_FAILURE() << c.told.toStdString() << " was accepted";
        } catch (const label::LabelError& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(c.told)) << message.toStdString();
            EXPECT_TRUE(message.contains(named)) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("Label/WidthMm"))) << message.toStdString();
        }
    }
}

TEST(BoxLabel, SizeAndCompanyLineFromTheSettings) {
    {
        // Each settings file applies until the end of its block. This one has no Label section, so
        // the size is the default. The footer reaches the file with \n as two characters and is
        // read as a line break; the label takes the first line only.
        ScopedSettingsFile file("[Report]\nCompanyFooter=\"Muster GmbH\\nStrasse 5\"\n");
        const LabelSize size = label::ConfiguredSize();
        EXPECT_EQ(size.widthMm, 100);
        EXPECT_EQ(size.heightMm, 50);
        EXPECT_EQ(label::ConfiguredCompanyLine(), QStringLiteral("Muster GmbH"));
    }
    {
        // In quotes a decimal comma is taken like a point, and blanks around the number are
        // ignored.
        ScopedSettingsFile file("[Label]\nWidthMm=\"101,6\"\nHeightMm=\" 76.2 \"\n");
        const LabelSize size = label::ConfiguredSize();
        EXPECT_DOUBLE_EQ(size.widthMm, 101.6);
        EXPECT_DOUBLE_EQ(size.heightMm, 76.2);
        // No footer is set in this file, so the company line is empty.
        EXPECT_EQ(label::ConfiguredCompanyLine(), QString());
    }
    {
        // Unquoted, the comma makes two values of one: named, never the default size.
        ScopedSettingsFile file("[Label]\nWidthMm=30,6\nHeightMm=20\n");
        // A SettingsError and not the LabelError of the cases below: the value can't even be read
        // as one text, so it never gets as far as being checked as a number.
        try {
            label::ConfiguredSize();
            ADD_FAILURE() << "30,6 without quotes was taken";
        } catch (const settings::SettingsError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Die Einstellung Label/WidthMm in der Einstellungsdatei %1 "
                                     "enthält ein Komma ohne Anführungszeichen und kann so nicht "
                                     "gelesen werden. Bitte den ganzen Wert in Anführungszeichen "
                                     "setzen: Label/WidthMm=\"…\".")
                          .arg(QDir::toNativeSeparators(settings::FilePath())));
        }
    }
    // Zero and a negative number are refused with the same message as text that is no number. The
    // width is valid in each file, so the message has to name the height.
    for (const QByteArray& bad : {QByteArray("abc"), QByteArray("0"), QByteArray("-50")}) {
        ScopedSettingsFile file("[Label]\nWidthMm=100\nHeightMm=" + bad + "\n");
        try {
            label::ConfiguredSize();
            ADD_FAILURE() << bad.toStdString() << " was accepted";
        } catch (const label::LabelError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Die Etikettengröße in den Einstellungen ist keine Zahl von "
                                     "Millimetern: Label/HeightMm = „%1“. Bitte zum Beispiel "
                                     "Label/HeightMm=100 eintragen.")
                          .arg(QString::fromLatin1(bad)));
        }
    }
}

// The label printer is remembered in a file of its own: the installation's
// settings file stays as it was written.
TEST(BoxLabel, PrinterIsRememberedApartFromTheSettingsFile) {
    // A comment line and a quoted semicolon are the parts that a settings library writing the file
    // anew could lose or change.
    const QByteArray content = "; the installation's file\n[Database]\nTestLogPassword=\"x;y\"\n";
    ScopedSettingsFile file(content);
    EXPECT_EQ(settings::Remembered(settings::kLabelPrinter), QString());
    ASSERT_TRUE(
        settings::Remember(settings::kLabelPrinter, QStringLiteral("Zebra ZD421 (Halle 2)")));
    // The second name replaces the first, so only the latest choice is remembered.
    ASSERT_TRUE(settings::Remember(settings::kLabelPrinter, QStringLiteral("Zebra-Versand")));
    EXPECT_EQ(settings::Remembered(settings::kLabelPrinter), QStringLiteral("Zebra-Versand"));
    EXPECT_NE(settings::RememberedFilePath(), settings::FilePath());
    QFile ini(settings::FilePath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Compared byte for byte, after two printers have been remembered.
    EXPECT_EQ(ini.readAll(), content);
    EXPECT_EQ(settings::Text(settings::kTestLogPassword), QStringLiteral("x;y"));
}

TEST(ScannedBoxSNr, StripsWhatAScannerAddsAndLeavesTypedTextAlone) {
    // The number is taken out only if what is left is a B, large or small, and exactly ten ASCII
    // digits; then it is returned with a capital B. Otherwise the whole entry comes back
    // untouched, blanks and identifier included: "]C0B000000004" has nine digits and keeps its
    // "]C0". Only one identifier is stripped, and only at the start.
    const struct {
        const char* entry;
        const char* number;
    } cases[] = {
        // Scanned: the number with what a scanner may put around it.
        {"B0000000042", "B0000000042"},
        {"]C0B0000000042", "B0000000042"},
        {" B0000000042 ", "B0000000042"},
        {"\tB0000000042\r\n", "B0000000042"},
        {" ]C0B2147483647\n", "B2147483647"},
        {"]c1B0000000001", "B0000000001"},
        {"b0000000042", "B0000000042"},
        // Anything else reaches the lookup exactly as typed.
        {"B000000042", "B000000042"},
        {"B00000000420", "B00000000420"},
        {"]C0B000000004", "]C0B000000004"},
        {"]C0", "]C0"},
        {"]]C0B0000000042", "]]C0B0000000042"},
        {"X]C0B0000000042", "X]C0B0000000042"},
        {"B 0000000042", "B 0000000042"},
        {"B00000000٤2", "B00000000٤2"},
        {" 42", " 42"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Decoded as UTF-8 because one case holds an Arabic-Indic digit, which Unicode counts as a
        // digit but a box number must not contain.
        EXPECT_EQ(label::ScannedBoxSNr(QString::fromUtf8(c.entry)), QString::fromUtf8(c.number))
            << c.entry;
    }
}

}  // namespace
