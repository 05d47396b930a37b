#pragma once
// A table model over a recordset: the bound fields under given headers, the
// pending row included. Edits go into the recordset in memory.

#include "platform/ado/Recordset.h"

#include <QAbstractTableModel>
#include <vector>

namespace ui {

struct GridColumn {
    QString field;   // bound field
    QString header;  // column header
};

class RecordsetModel : public QAbstractTableModel, private ado::Recordset::Listener {
    Q_OBJECT
  public:
    explicit RecordsetModel(std::vector<GridColumn> columns, QObject* parent = nullptr);
    ~RecordsetModel() override;

    // Shows `rs` (not owned; nullptr shows nothing). A recordset that goes
    // away while bound unbinds itself, and the model shows nothing.
    void Bind(ado::Recordset* rs);
    ado::Recordset* Bound() const { return m_rs; }
    // The bound recordset's current row, -1 when there is none.
    int CurrentRow() const;
    // While a row comes or goes: a view's own moves then are not the user's.
    bool ChangingRows() const { return m_changingRows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  signals:
    // The recordset's current row moved (-1 when there is none).
    void CurrentRowChanged(int row);
    // Storing an edit into the recordset failed (for example a refused save).
    void DataError(long number, const QString& description);
    // The bound recordset is going away: its rows are still there, views
    // give up what they hold of them (a cell editor) now.
    void RecordsetGoing();

  private:
    void RecordsetReset() override;
    void RowAboutToBeInserted(int row) override;
    void RowInserted(int row) override;
    void RowAboutToBeRemoved(int row) override;
    void RowRemoved(int row) override;
    void RowsChanged();
    void RowChanged(int row) override;
    void CurrentChanged(int row) override;
    void RecordsetGone() override;
    int FieldOf(int column) const;

    std::vector<GridColumn> m_columns;
    std::vector<int> m_fieldIndex;
    ado::Recordset* m_rs = nullptr;
    int m_markerRow = -1;  // row whose header shows the current-row marker
    bool m_changingRows = false;
};

}  // namespace ui
