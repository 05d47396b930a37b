#include "RecordsetModel.h"

#include "platform/core/Error.h"

#include <utility>

namespace ui {

RecordsetModel::RecordsetModel(std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)) {}

RecordsetModel::~RecordsetModel() {
    if (m_rs) {
        m_rs->RemoveListener(this);
    }
}

void RecordsetModel::Bind(ado::Recordset* rs) {
    beginResetModel();
    if (m_rs) {
        m_rs->RemoveListener(this);
    }
    m_rs = rs;
    m_fieldIndex.clear();
    if (m_rs) {
        m_rs->AddListener(this);
    }
    m_markerRow = CurrentRow();
    endResetModel();
    emit CurrentRowChanged(m_markerRow);
}

void RecordsetModel::RecordsetGone() {
    emit RecordsetGoing();
    Bind(nullptr);
}

int RecordsetModel::CurrentRow() const {
    return m_rs && m_rs->State() == ado::adStateOpen ? m_rs->CurrentIndex() : -1;
}

int RecordsetModel::FieldOf(int column) const {
    if (!m_rs || m_rs->State() != ado::adStateOpen) {
        return -1;
    }
    auto& cache = const_cast<std::vector<int>&>(m_fieldIndex);
    if (cache.empty()) {
        for (const GridColumn& c : m_columns) {
            cache.push_back(m_rs->FieldIndex(c.field));
        }
    }
    return column >= 0 && column < static_cast<int>(cache.size()) ? cache[column] : -1;
}

int RecordsetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_rs || m_rs->State() != ado::adStateOpen) {
        return 0;
    }
    return static_cast<int>(m_rs->RecordCount());
}

int RecordsetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    const int field = FieldOf(index.column());
    if (field < 0 || index.row() >= rowCount()) {
        return {};
    }
    return m_rs->ValueAt(index.row(), field).ToText();
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        return section < static_cast<int>(m_columns.size()) ? m_columns[section].header : QString();
    }
    // Row markers as the classic grid shows them: the current row, a row being edited.
    if (m_rs && m_rs->State() == ado::adStateOpen && section == m_rs->CurrentIndex()) {
        return m_rs->IsPendingRow(section) ? QStringLiteral("✎") : QStringLiteral("▶");
    }
    return QString();
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && m_rs && m_rs->LockType != ado::adLockReadOnly &&
        FieldOf(index.column()) >= 0) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

bool RecordsetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) {
        return false;
    }
    const int field = FieldOf(index.column());
    if (field < 0) {
        return false;
    }
    try {
        m_rs->MoveTo(index.row());
        m_rs->Fields(field).SetValue(ado::Variant(value.toString()));
        return true;
    } catch (const ado::Error& e) {
        emit DataError(e.Number(), e.Description());
        return false;
    }
}

void RecordsetModel::RecordsetReset() {
    beginResetModel();
    m_fieldIndex.clear();
    m_markerRow = CurrentRow();
    endResetModel();
}

// The recordset keeps its current index when rows come and go (a deleted
// current row leaves the marker on the row after it): the marker stays where
// the header now draws it.
void RecordsetModel::RowAboutToBeInserted(int row) {
    m_changingRows = true;
    beginInsertRows(QModelIndex(), row, row);
}

void RecordsetModel::RowInserted(int /*row*/) {
    endInsertRows();
    RowsChanged();
}

void RecordsetModel::RowAboutToBeRemoved(int row) {
    m_changingRows = true;
    beginRemoveRows(QModelIndex(), row, row);
}

void RecordsetModel::RowRemoved(int /*row*/) {
    endRemoveRows();
    RowsChanged();
}

void RecordsetModel::RowsChanged() {
    m_changingRows = false;
    m_markerRow = CurrentRow();
    // The view may have moved its current row while the rows changed.
    emit CurrentRowChanged(m_markerRow);
}

void RecordsetModel::RowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void RecordsetModel::CurrentChanged(int row) {
    // Only the row that lost the marker and the one that got it: a change for
    // every row makes the header walk all of them on each move.
    const int old = std::exchange(m_markerRow, row);
    const int n = rowCount();
    if (old >= 0 && old < n && old != row) {
        emit headerDataChanged(Qt::Vertical, old, old);
    }
    if (row >= 0 && row < n) {
        emit headerDataChanged(Qt::Vertical, row, row);
    }
    emit CurrentRowChanged(row);
}

}  // namespace ui
