#include "boxlist/ThreeColumns.h"

namespace boxlist {

namespace {

const QString kSerNr = QStringLiteral("SerialNumber");
const QString kSerNr2 = QStringLiteral("SerialNumber2");
const QString kSerNr3 = QStringLiteral("SerialNumber3");

// Takes the serial number of the row after the group's first into `column`
// of the first and deletes that row. False when there is no such row: the
// column and those after it are then emptied and the box is done.
bool TakeNext(ado::Recordset& rs, const ado::Variant& first, const QString& column,
              bool emptyThird) {
    rs.MoveNext();
    if (rs.IsEOF()) {
        rs.SetBookmark(first);
        rs.Fields(column).SetValue(ado::Variant(QString()));
        if (emptyThird) {
            rs.Fields(kSerNr3).SetValue(ado::Variant(QString()));
        }
        rs.Update();
        return false;
    }
    const ado::Variant value = rs.Fields(kSerNr).Value();
    rs.Delete();
    rs.SetBookmark(first);
    rs.Fields(column).SetValue(value);
    rs.Update();
    return true;
}

}  // namespace

void ArrangeInThreeColumns(ado::Recordset& details) {
    if (details.RecordCount() == 0) {
        return;
    }
    details.MoveFirst();
    while (!details.IsEOF()) {
        const ado::Variant first = details.Bookmark();
        if (!TakeNext(details, first, kSerNr2, true) || !TakeNext(details, first, kSerNr3, false)) {
            return;
        }
        details.MoveNext();  // the next group's first row, if any
    }
}

void ArrangeBoxesInThreeColumns(ado::Recordset& shaped) {
    if (shaped.RecordCount() == 0) {
        return;
    }
    shaped.MoveFirst();
    while (!shaped.IsEOF()) {
        ArrangeInThreeColumns(*shaped.Fields(QString::fromLatin1(kDetailsChapter)).Chapter());
        shaped.MoveNext();
    }
    shaped.MoveFirst();
}

report::Section ThreeColumnDetail() {
    report::Font font;
    font.size = 8.25;
    const QString member = QString::fromLatin1(kDetailsChapter);
    report::Section detail;
    detail.name = QStringLiteral("Section1");
    detail.height = 255;
    detail.controls = {
        report::MakeTextBox(QStringLiteral("Text2"), kSerNr, QRect(567, 0, 2265, 255), font,
                            member),
        report::MakeTextBox(QStringLiteral("Text3"), kSerNr2, QRect(3118, 0, 2265, 255), font,
                            member),
        report::MakeTextBox(QStringLiteral("Text6"), kSerNr3, QRect(5669, 0, 2265, 255), font,
                            member),
    };
    return detail;
}

}  // namespace boxlist
