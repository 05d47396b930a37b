#pragma once
// Pictures of item-view cells: a cell is painted by the style once per look
// (text, size, state, font, colours) and drawn again from its picture. A grid
// reloaded after every scan repaints every visible row, and shaping the same
// texts anew each time is most of that work.

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStyleOptionViewItem>

class QPainter;

namespace ui {

class CellPictures {
  public:
    // Paints the cell `cell` (its option after the delegate's initStyleOption)
    // that the view asked for with `given`, from a kept picture. Returns false,
    // painting nothing, for a cell that a picture cannot stand in for: one
    // with an icon, a check box, its own background, the focus or an open
    // editor, on a scaled painter or a device that is not a plain image.
    bool Paint(QPainter* painter, const QStyleOptionViewItem& given,
               const QStyleOptionViewItem& cell);

  private:
    struct Key {
        QString text;
        QSize size;
        int state = 0;
        int features = 0;
        int alignment = 0;
        int elide = 0;
        int direction = 0;
        int position = 0;
        qint64 palette = 0;
        int colorGroup = 0;
        QRgb ground = 0;
        int format = 0;
        const void* style = nullptr;
        QFont font;
        bool operator==(const Key& o) const;
    };
    friend size_t qHash(const Key& k, size_t seed) noexcept;

    static constexpr int kLimit = 256;  // well above the rows a grid shows
    QHash<Key, QPixmap> m_pictures;
};

}  // namespace ui
