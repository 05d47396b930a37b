#pragma once
// Layout unit of the program's windows and reports: twips, 1/1440 inch.
// Windows are laid out at 96 dpi, 15 twips a pixel.

#include <QFont>
#include <QFontDatabase>
#include <QRect>
#include <QString>

namespace ui {

constexpr int kTwipsPerPixel = 15;

constexpr int Px(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

inline QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

// A window's control by the name the program knows it by, at its place (the
// windows have no layouts); returns the control.
template <typename Control>
Control* Placed(Control* control, const char* name, QRect geometry) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    return control;
}

// A font by family and point size (fractional sizes such as 8.25 kept).
inline QFont Font(const QString& family, double points, bool bold = false, bool underline = false) {
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setUnderline(underline);
    return f;
}

// The classic dialog font, "MS Sans Serif", at `points`. Where it is missing the
// metric-compatible sans serif stands in: the generic substitute is wider and
// cuts captions and the ends of labels.
inline QFont ClassicFont(double points) {
    // The first family that is installed, asked once: a missing one would
    // send fontconfig looking for a substitute every time.
    static const QString family = [] {
        for (const char* name : {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans"}) {
            if (QFontDatabase::hasFamily(QLatin1String(name))) {
                return QString::fromLatin1(name);
            }
        }
        return QStringLiteral("Liberation Sans");
    }();
    QFont f = Font(family, points);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

}  // namespace ui
