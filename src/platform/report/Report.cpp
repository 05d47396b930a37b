/*
 * Builds the controls of a report design, finds them again by name and supplies the date that
 * reports print. The Make functions fill in a kind's own fields and leave the rest at the defaults
 * of Control. Lookups go from the report through its sections to their controls, and changing a
 * caption relies on them. The date text takes its day from a replaceable clock shared by the whole
 * process.
 */
#include "Report.h"

#include <QLocale>
#include <utility>

namespace report {

Control MakeLabel(QString name, QString caption, QRect rect, Font font, Alignment alignment,
                  bool grows) {
    Control c;
    c.name = std::move(name);
    c.kind = ControlKind::Label;
    c.caption = std::move(caption);
    c.rect = rect;
    c.font = std::move(font);
    c.alignment = alignment;
    c.grows = grows;
    return c;
}

Control MakeTextBox(QString name, QString dataField, QRect rect, Font font, QString dataMember,
                    Alignment alignment) {
    Control c;
    c.name = std::move(name);
    c.kind = ControlKind::TextBox;
    c.dataField = std::move(dataField);
    c.dataMember = std::move(dataMember);
    c.rect = rect;
    c.font = std::move(font);
    c.alignment = alignment;
    return c;
}

Control MakeLine(QString name, int left, int top, int width, LineStyle style) {
    Control c;
    c.name = std::move(name);
    c.kind = ControlKind::Line;
    // Height 0 keeps the line level, since its end point is (left + width, top + height).
    c.rect = QRect(left, top, width, 0);
    c.lineStyle = style;
    return c;
}

Control MakeFill(QString name, QRect rect, std::vector<QRectF> fills) {
    Control c;
    c.name = std::move(name);
    c.kind = ControlKind::Fill;
    c.rect = rect;
    c.fills = std::move(fills);
    return c;
}

// Ignores case and returns the first match, or nullptr. The pointer goes into the controls vector,
// so adding or removing controls can invalidate it.
Control* Section::FindControl(const QString& controlName) {
    for (auto& c : controls) {
        if (c.name.compare(controlName, Qt::CaseInsensitive) == 0) {
            return &c;
        }
    }
    return nullptr;
}

const Control* Section::FindControl(const QString& controlName) const {
    // The non-const overload only searches, so casting const away here modifies nothing.
    return const_cast<Section*>(this)->FindControl(controlName);
}

Section* Report::FindSection(const QString& sectionName) {
    for (auto& s : sections) {
        if (s.name.compare(sectionName, Qt::CaseInsensitive) == 0) {
            return &s;
        }
    }
    return nullptr;
}

// Sections are searched in SectionKind order, so a name used in both page header and detail yields
// the page header's control.
Control* Report::FindControl(const QString& controlName) {
    for (auto& s : sections) {
        if (Control* c = s.FindControl(controlName)) {
            return c;
        }
    }
    return nullptr;
}

const Control* Report::FindControl(const QString& controlName) const {
    return const_cast<Report*>(this)->FindControl(controlName);
}

bool Report::SetCaption(const QString& controlName, const QString& caption) {
    Control* c = FindControl(controlName);
    if (c == nullptr || c->kind != ControlKind::Label) {
        return false;
    }
    c->caption = caption;
    return true;
}

namespace {
// Starts empty, which Today() takes as the system clock.
Clock& CurrentClock() {
    static Clock clock;
    return clock;
}
}  // namespace

QDate Today() {
    const Clock& clock = CurrentClock();
    return clock ? clock() : QDate::currentDate();
}

Clock SetClock(Clock clock) {
    // The old clock is handed back so that a caller can reinstall it afterwards.
    return std::exchange(CurrentClock(), std::move(clock));
}

QString ShortDateText() {
    // A workstation set to another language still prints a German date, as
    // every other text on the page is German. Chosen once: every page asks.
    static const QLocale locale = [] {
        const QLocale system = QLocale::system();
        // Austrian German keeps its own short format, while English falls back to that of Germany.
        return system.language() == QLocale::German ? system
                                                    : QLocale(QLocale::German, QLocale::Germany);
    }();
    return locale.toString(Today(), QLocale::ShortFormat);
}

}  // namespace report
