#include "RecordsetGrid.h"

#include "platform/ado/Error.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QStyledItemDelegate>
#include <cmath>
#include <utility>

namespace ui {

// Cell editor handling: Enter stores the text, closes the editor and is then
// passed to the grid's key notification, so a scanner's Enter books at once.
//
// Cells are painted by the style as usual, once per look: the picture of a
// cell is kept by its text, size, state, font and colours, and drawn again
// from there. A reload after every scan repaints every visible row, and
// shaping the same serial numbers anew each time is most of that work.
class GridDelegate : public QStyledItemDelegate {
  public:
    explicit GridDelegate(RecordsetGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const auto* view = qobject_cast<const QAbstractItemView*>(widget);
        // The picture is made in the pixel format of the image painted on, so
        // that blending rounds alike, and stands in for the viewport's plain
        // background and the row panel the view draws under the cell. The
        // focused cell is drawn directly: its frame's gradient depends on
        // where it lies.
        QPaintEngine* engine = painter->paintEngine();
        const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
        const QImage* target = device && device->devType() == QInternal::Image
                                   ? static_cast<const QImage*>(device)
                                   : nullptr;
        const QBrush ground =
            view ? view->viewport()->palette().brush(view->viewport()->backgroundRole()) : QBrush();
        const bool plain =
            view && target && ground.style() == Qt::SolidPattern && ground.color().alpha() == 255 &&
            opt.backgroundBrush.style() == Qt::NoBrush &&
            !(opt.features &
              (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator)) &&
            !(opt.state & (QStyle::State_Editing | QStyle::State_HasFocus)) &&
            !opt.rect.isEmpty() && painter->deviceTransform().type() <= QTransform::TxTranslate &&
            target->devicePixelRatio() == std::floor(target->devicePixelRatio());
        if (!plain) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        const qreal ratio = target->devicePixelRatio();
        const QChar s(0x1f);
        const QString key =
            QStringLiteral("pellix-cell") + s + opt.text + s + QString::number(opt.rect.width()) +
            s + QString::number(opt.rect.height()) + s + QString::number(opt.state.toInt()) + s +
            QString::number(opt.features.toInt()) + s +
            QString::number(opt.displayAlignment.toInt()) + s + QString::number(opt.textElideMode) +
            s + QString::number(opt.direction) + s + QString::number(opt.viewItemPosition) + s +
            QString::number(opt.palette.cacheKey()) + s +
            QString::number(opt.palette.currentColorGroup()) + s +
            QString::number(ground.color().rgba()) + s + QString::number(ratio) + s +
            QString::number(target->format()) + s +
            QString::number(reinterpret_cast<quintptr>(style)) + s + opt.font.key();
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            QImage image(opt.rect.size() * ratio, target->format());
            image.setDevicePixelRatio(ratio);
            image.fill(ground.color());
            QPainter p(&image);
            QStyleOptionViewItem row = option;
            row.rect.moveTo(0, 0);
            style->drawPrimitive(QStyle::PE_PanelItemViewRow, &row, &p, widget);
            QStyleOptionViewItem at = opt;
            at.rect.moveTo(0, 0);
            style->drawControl(QStyle::CE_ItemViewItem, &at, &p, widget);
            p.end();
            picture = QPixmap::fromImage(std::move(image));
            QPixmapCache::insert(key, picture);
        }
        painter->drawPixmap(opt.rect.topLeft(), picture);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        m_grid->m_editor = editor;
        return editor;
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        if (m_grid->m_editor == editor) {
            m_grid->m_editor = nullptr;
        }
        QStyledItemDelegate::destroyEditor(editor, index);
    }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            auto* editor = qobject_cast<QWidget*>(object);
            if (editor && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                m_grid->EditorKey(editor, key->key(), key->modifiers());
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    RecordsetGrid* m_grid;
};

// The row-marker column: one fixed width, so a reload of thousands of rows
// does not measure every row's header to size it.
class MarkerHeader : public QHeaderView {
  public:
    explicit MarkerHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}
    QSize sizeHint() const override { return QSize(width(), defaultSectionSize()); }
};

RecordsetGrid::RecordsetGrid(std::vector<GridColumn> columns, QWidget* parent)
    : QTableView(parent), m_model(new RecordsetModel(std::move(columns), this)) {
    setModel(m_model);
    setItemDelegate(new GridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed);
    horizontalHeader()->setStretchLastSection(true);
    setVerticalHeader(new MarkerHeader(this));
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setFixedWidth(fontMetrics().height() + 6);
    connect(m_model, &RecordsetModel::CurrentRowChanged, this, &RecordsetGrid::FollowRecordset);
    connect(m_model, &RecordsetModel::DataError, this, &RecordsetGrid::DataError);
}

void RecordsetGrid::Bind(ado::Recordset* rs) {
    if (m_editor) {
        QWidget* editor = m_editor;
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
    m_model->Bind(rs);
}

int RecordsetGrid::CurrentRow() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

std::vector<int> RecordsetGrid::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) {
        rows.push_back(i.row());
    }
    return rows;
}

void RecordsetGrid::CommitEditor() {
    if (m_editor) {
        QWidget* editor = m_editor;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void RecordsetGrid::EditorKey(QWidget* editor, int key, Qt::KeyboardModifiers modifiers) {
    QPointer<RecordsetGrid> self(this);
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    setFocus(Qt::OtherFocusReason);
    if (self) {
        emit KeyDown(key, modifiers);
    }
}

void RecordsetGrid::keyPressEvent(QKeyEvent* event) {
    QPointer<RecordsetGrid> self(this);
    emit KeyDown(event->key(), event->modifiers());
    if (!self) {
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();  // handled by the window; the grid itself does nothing more
        return;
    }
    QTableView::keyPressEvent(event);
}

void RecordsetGrid::mousePressEvent(QMouseEvent* event) {
    QPointer<RecordsetGrid> self(this);
    emit MouseDown(event->button());
    if (!self) {
        return;
    }
    m_moveRefused = false;
    QTableView::mousePressEvent(event);
    if (!self || !std::exchange(m_moveRefused, false)) {
        return;
    }
    // The press selects the row under the mouse after the refused move; by then
    // the list may have scrolled back to the edited row or lost the given-up
    // one, so the selection follows the recordset's current row instead.
    ado::Recordset* rs = m_model->Bound();
    FollowRecordset(rs && rs->State() == ado::adStateOpen ? rs->CurrentIndex() : -1);
}

void RecordsetGrid::mouseReleaseEvent(QMouseEvent* event) {
    QPointer<RecordsetGrid> self(this);
    QTableView::mouseReleaseEvent(event);
    if (self) {
        emit Clicked();
    }
}

void RecordsetGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    ado::Recordset* rs = m_model->Bound();
    if (m_syncing || !rs || rs->State() != ado::adStateOpen || !current.isValid()) {
        return;
    }
    if (current.row() == rs->CurrentIndex()) {
        return;
    }
    // Follows the wanted row while rows before it come and go.
    const QPersistentModelIndex wanted(current);
    try {
        // Leaving an edited row stores it, which may be refused.
        rs->MoveTo(current.row());
    } catch (const ado::Error& e) {
        if (m_model->Bound() != rs) {
            return;  // the handler bound another list; nothing here is ours any more
        }
        m_moveRefused = true;
        emit DataError(e.Number(), e.Description());
        if (m_model->Bound() != rs) {
            return;
        }
        // A refusal that gave the pending row up leaves nothing in the way: the
        // row the user asked for is tried once more, if it is still there.
        if (rs->State() == ado::adStateOpen && rs->EditMode() == ado::adEditNone &&
            wanted.isValid() && wanted.row() != rs->CurrentIndex()) {
            try {
                rs->MoveTo(wanted.row());
            } catch (const ado::Error& again) {
                emit DataError(again.Number(), again.Description());
            }
        }
        if (m_model->Bound() == rs) {
            FollowRecordset(rs->State() == ado::adStateOpen ? rs->CurrentIndex() : -1);
        }
    }
}

RecordsetGrid::FollowOnce::FollowOnce(RecordsetGrid& grid) : m_grid(&grid) {
    ++grid.m_followOnce;
}

RecordsetGrid::FollowOnce::~FollowOnce() {
    if (!m_grid || --m_grid->m_followOnce > 0 || !std::exchange(m_grid->m_followPending, false)) {
        return;
    }
    ado::Recordset* rs = m_grid->m_model->Bound();
    m_grid->FollowRecordset(rs && rs->State() == ado::adStateOpen ? rs->CurrentIndex() : -1);
}

void RecordsetGrid::FollowRecordset(int row) {
    if (m_followOnce > 0) {
        m_followPending = true;
        return;
    }
    m_syncing = true;
    if (row >= 0 && row < m_model->rowCount()) {
        const QModelIndex i = m_model->index(row, std::max(0, currentIndex().column()));
        setCurrentIndex(i);
        scrollTo(i);
    } else {
        selectionModel()->clearCurrentIndex();
        clearSelection();
    }
    m_syncing = false;
}

}  // namespace ui
