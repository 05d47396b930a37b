#include "RecordsetGrid.h"

#include "CellPictures.h"

#include "platform/core/Error.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>

namespace ui {

bool RecordsetGrid::EndsEntry(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
           key == Qt::Key_Backtab;
}

// Cell editor handling: Enter (or Tab) stores the text, closes the editor and
// is then passed to the grid's key notification, so a scanner's Enter books at
// once.
class GridDelegate : public QStyledItemDelegate {
  public:
    explicit GridDelegate(RecordsetGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (!m_pictures.Paint(painter, option, opt)) {
            const QWidget* widget = opt.widget;
            QStyle* style = widget ? widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        }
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
        // A scanner types a dozen plain characters per scan. The line editor
        // would match each against every standard shortcut, then against
        // every standard key sequence, before inserting it: they are the
        // editor's own and go in at once, as it would insert them.
        auto* line = qobject_cast<QLineEdit*>(object);
        if (event->type() == QEvent::ShortcutOverride && IsPlainCharacter(line, event)) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (IsPlainCharacter(line, event) && line->echoMode() == QLineEdit::Normal &&
                !line->completer() && !key->text().isEmpty() &&
                std::all_of(key->text().begin(), key->text().end(),
                            [](QChar c) { return c.isPrint(); })) {
                line->insert(key->text());
                event->accept();
                return true;
            }
            auto* editor = qobject_cast<QWidget*>(object);
            if (editor && RecordsetGrid::EndsEntry(key->key())) {
                m_grid->EditorKey(editor, key->key(), key->modifiers());
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    static bool IsPlainCharacter(const QLineEdit* line, QEvent* event) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers();
        return line && !line->isReadOnly() && key->key() < Qt::Key_Escape &&
               (mods == Qt::NoModifier || mods == Qt::ShiftModifier || mods == Qt::KeypadModifier);
    }

    RecordsetGrid* m_grid;
    mutable CellPictures m_pictures;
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
    connect(m_model, &RecordsetModel::RecordsetGoing, this, &RecordsetGrid::DropEditor);
}

void RecordsetGrid::Bind(ado::Recordset* rs) {
    DropEditor();
    m_model->Bind(rs);
}

void RecordsetGrid::DropEditor() {
    if (m_editor) {
        QWidget* editor = m_editor;
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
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
    if (EndsEntry(event->key())) {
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
    FollowRecordset(m_model->CurrentRow());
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
    if (m_syncing || m_model->ChangingRows() || !rs || rs->State() != ado::adStateOpen ||
        !current.isValid()) {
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
            FollowRecordset(m_model->CurrentRow());
        }
    }
}

// The item view repaints the whole grid, its frame, headers and scroll bars
// whenever it gains or loses the focus: twice per scan, as typing opens the
// cell editor and Enter closes it. Where the style draws everything but the
// current row alike with and without the focus, only that row is repainted.
bool RecordsetGrid::FocusChangesOnlyTheCurrentRow() {
    const QPalette& colours = palette();
    if (!colours.isEqual(QPalette::Active, QPalette::Inactive)) {
        return false;  // cells without the focus are drawn in other colours
    }
    if (m_focusLook.style != style() || m_focusLook.size != size() ||
        m_focusLook.palette != colours.cacheKey()) {
        QStyleOptionFrame frame;
        initStyleOption(&frame);
        const auto draw = [&](bool focus) {
            QImage image(size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            QStyleOptionFrame option = frame;
            option.state.setFlag(QStyle::State_HasFocus, focus);
            style()->drawControl(QStyle::CE_ShapedFrame, &option, &p, this);
            return image;
        };
        m_focusLook = {style(), size(), colours.cacheKey(), draw(true) == draw(false)};
    }
    return m_focusLook.alike;
}

void RecordsetGrid::focusOutEvent(QFocusEvent* event) {
    const QModelIndex current = currentIndex();
    if (m_editor && QApplication::focusWidget() == m_editor && current.isValid() &&
        FocusChangesOnlyTheCurrentRow()) {
        m_focusInEditor = true;
        viewport()->update(visualRect(current));
        return;
    }
    QTableView::focusOutEvent(event);
}

void RecordsetGrid::focusInEvent(QFocusEvent* event) {
    const QModelIndex current = currentIndex();
    if (std::exchange(m_focusInEditor, false) && current.isValid() &&
        FocusChangesOnlyTheCurrentRow()) {
        // What the item view does on getting the focus back with a current cell.
        setAttribute(Qt::WA_InputMethodEnabled, (current.flags() & Qt::ItemIsEditable) != 0);
        viewport()->update(visualRect(current));
        return;
    }
    QTableView::focusInEvent(event);
}

RecordsetGrid::FollowOnce::FollowOnce(RecordsetGrid& grid) : m_grid(&grid) {
    ++grid.m_followOnce;
}

RecordsetGrid::FollowOnce::~FollowOnce() {
    if (!m_grid || --m_grid->m_followOnce > 0 || !std::exchange(m_grid->m_followPending, false)) {
        return;
    }
    m_grid->FollowRecordset(m_grid->m_model->CurrentRow());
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
