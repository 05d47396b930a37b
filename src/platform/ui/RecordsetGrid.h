#pragma once
// A data grid bound to a recordset: follows its current row, edits the current
// row in memory, and reports the key presses, clicks and data errors that the
// windows react to. Typing into a cell starts editing it; Enter or Tab stores
// the typed text into the recordset and is then reported as a key press (the
// grid neither moves nor passes the focus on either). Cells
// are drawn from kept pictures (CellPictures).

#include "RecordsetModel.h"

#include <QPointer>
#include <QTableView>

namespace ui {

class RecordsetGrid : public QTableView {
    Q_OBJECT
  public:
    explicit RecordsetGrid(std::vector<GridColumn> columns, QWidget* parent = nullptr);

    void Bind(ado::Recordset* rs);
    ado::Recordset* Bound() const { return m_model->Bound(); }
    RecordsetModel* Model() const { return m_model; }
    // The grid's own current row (-1 when none); the classic grid's bookmark.
    int CurrentRow() const;
    // Rows the user selected, in order.
    std::vector<int> SelectedRows() const;
    // Stores what is typed in an open cell editor into the recordset.
    void CommitEditor();
    // Keys that end an entry: Enter, and Tab (either way) as many scanners
    // send it. The grid never moves on them by itself; the window decides
    // what follows.
    static bool EndsEntry(int key);

    // While one is alive, the grid follows the recordset's current row once,
    // when the last one ends, instead of after every move: a reload and the
    // moves after it then select and scroll once.
    class FollowOnce {
      public:
        explicit FollowOnce(RecordsetGrid& grid);
        ~FollowOnce();
        FollowOnce(const FollowOnce&) = delete;
        FollowOnce& operator=(const FollowOnce&) = delete;

      private:
        QPointer<RecordsetGrid> m_grid;
    };

  signals:
    // Every key press while the grid (or its cell editor) has the focus,
    // before the grid's own handling.
    void KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void Clicked();
    void MouseDown(Qt::MouseButton button);
    // The recordset refused something the grid asked (a cancelled save, …).
    void DataError(long number, const QString& description);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    friend class GridDelegate;
    // Closes an open cell editor without storing what it holds.
    void DropEditor();
    void EditorKey(QWidget* editor, int key, Qt::KeyboardModifiers modifiers);
    void FollowRecordset(int row);
    bool FocusChangesOnlyTheCurrentRow();

    RecordsetModel* m_model;
    QWidget* m_editor = nullptr;
    bool m_syncing = false;
    bool m_moveRefused = false;  // a move asked by the grid was refused
    int m_followOnce = 0;        // live FollowOnce scopes
    bool m_followPending = false;
    bool m_focusInEditor = false;  // the focus went from the grid to its cell editor
    // Whether the style draws the grid alike with and without the focus, for
    // the style, size and palette it was found for.
    struct FocusLook {
        const QStyle* style = nullptr;
        QSize size;
        qint64 palette = 0;
        bool alike = false;
    } m_focusLook;
};

}  // namespace ui
