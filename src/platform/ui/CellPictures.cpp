/*
 * Paints item-view cells from pictures kept in a hash. Paint first rules out cells whose look
 * depends on more than the key holds, then looks the key up, lets the style draw a new picture if
 * there is none, and copies it to the cell's place. Whatever changes a cell's look must therefore
 * either be part of the key or make Paint return false.
 */
#include "CellPictures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPaintEngine>
#include <QPainter>

namespace ui {

// Compares every field; a field added to Key has to be added here, or cells that look different
// would share a picture.
bool CellPictures::Key::operator==(const Key& o) const {
    return text == o.text && size == o.size && state == o.state && features == o.features &&
           alignment == o.alignment && elide == o.elide && direction == o.direction &&
           position == o.position && palette == o.palette && colorGroup == o.colorGroup &&
           ground == o.ground && format == o.format && style == o.style && font == o.font;
}

// Leaves out some fields, which is allowed since equal keys still hash alike. Cells that differ
// only in alignment, say, share a hash value and are told apart by operator==.
size_t qHash(const CellPictures::Key& k, size_t seed) noexcept {
    return qHashMulti(seed, k.text, k.size.width(), k.size.height(), k.state, k.features, k.palette,
                      k.colorGroup, k.ground, k.format, k.font);
}

bool CellPictures::Paint(QPainter* painter, const QStyleOptionViewItem& given,
                         const QStyleOptionViewItem& cell) {
    const QWidget* widget = cell.widget;
    const auto* view = qobject_cast<const QAbstractItemView*>(widget);
    // The picture is made in the pixel format of the image painted on, so that
    // blending rounds alike, and stands in for the viewport's plain background
    // and the row panel the view draws under the cell. The focused cell is
    // drawn directly: its frame's gradient depends on where it lies.
    QPaintEngine* engine = painter->paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    // The device type is tested here because the cast to QImage further down relies on it.
    if (!view || !device || device->devType() != QInternal::Image || cell.rect.isEmpty() ||
        cell.backgroundBrush.style() != Qt::NoBrush ||
        (cell.features &
         (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator)) ||
        (cell.state & (QStyle::State_Editing | QStyle::State_HasFocus)) ||
        painter->deviceTransform().type() > QTransform::TxTranslate) {
        return false;
    }
    // A scaled screen scales the device transform as well: only unscaled
    // images reach this point.
    const auto* target = static_cast<const QImage*>(device);
    const QBrush ground = view->viewport()->palette().brush(view->viewport()->backgroundRole());
    // The finished picture replaces whatever lies under the cell, so its ground must be one opaque
    // colour.
    if (target->devicePixelRatio() != 1 || ground.style() != Qt::SolidPattern ||
        ground.color().alpha() != 255) {
        return false;
    }
    QStyle* style = widget->style();
    const Key key{cell.text,
                  cell.rect.size(),
                  static_cast<int>(cell.state.toInt()),
                  static_cast<int>(cell.features.toInt()),
                  static_cast<int>(cell.displayAlignment.toInt()),
                  static_cast<int>(cell.textElideMode),
                  static_cast<int>(cell.direction),
                  static_cast<int>(cell.viewItemPosition),
                  cell.palette.cacheKey(),
                  static_cast<int>(cell.palette.currentColorGroup()),
                  ground.color().rgba(),
                  static_cast<int>(target->format()),
                  style,
                  cell.font};
    auto found = m_pictures.constFind(key);
    if (found == m_pictures.constEnd()) {
        QImage image(cell.rect.size(), target->format());
        image.fill(ground.color());
        QPainter p(&image);
        // The row panel is drawn from the view's option and the cell from the delegate's. Both are
        // moved to the origin, so one picture serves every position in the grid.
        QStyleOptionViewItem row = given;
        row.rect.moveTo(0, 0);
        style->drawPrimitive(QStyle::PE_PanelItemViewRow, &row, &p, widget);
        QStyleOptionViewItem at = cell;
        at.rect.moveTo(0, 0);
        style->drawControl(QStyle::CE_ItemViewItem, &at, &p, widget);
        // The painter must let go of the image before it is moved into the pixmap.
        p.end();
        // With 256 pictures kept, the next new look empties the whole store, and looks still in
        // use are drawn afresh when needed. This happens before the insert, so `found` stays
        // valid.
        if (m_pictures.size() >= kLimit) {
            m_pictures.clear();
        }
        found = m_pictures.insert(key, QPixmap::fromImage(std::move(image)));
    }
    painter->drawPixmap(cell.rect.topLeft(), *found);
    return true;
}

}  // namespace ui
