/*
 * Draws a push button in two steps, frame first and wrapped caption second, and sets the
 * application's font.
 */
#include "CommandButton.h"

#include "Twips.h"

#include <QApplication>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace ui {

void CommandButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // With the text taken out, the style draws the button's frame alone; the caption follows below
    // with word wrap.
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    style()->drawItemText(&p, area, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(),
                          caption, QPalette::ButtonText);
}

void ApplyProgramFont() {
    QApplication::setFont(ClassicFont(8.25));
}

}  // namespace ui
