/*
 * Answers the report layout's questions by row index from a shaped recordset. The constructor
 * walks the parent rows once and keeps each child recordset under its lower-case chapter name;
 * later calls read by index and leave the current row alone. A closed recordset, an unknown name
 * or a row out of range gives 0 or an empty text.
 */
#include "boxlist/RecordsetDataSource.h"

namespace boxlist {

namespace {

QString TextAt(const ado::Recordset& rs, int row, const QString& name) {
    if (rs.State() != ado::adStateOpen || row < 0 || row >= rs.RecordCount()) {
        return QString();
    }
    const int field = rs.FieldIndex(name);
    return field < 0 ? QString() : rs.ValueAt(row, field).ToText();
}

}  // namespace

RecordsetDataSource::RecordsetDataSource(ado::Recordset& shaped) : m_rs(shaped) {
    if (m_rs.State() != ado::adStateOpen) {
        return;
    }
    std::vector<int> chapterFields;
    for (int f = 0; f < m_rs.FieldCount(); ++f) {
        if (m_rs.Fields(f).Type() == ado::adChapter) {
            chapterFields.push_back(f);
        }
    }
    if (chapterFields.empty() || m_rs.RecordCount() == 0) {
        return;
    }
    // Chapters are reached through the current row only.
    const int current = m_rs.CurrentIndex();
    // Each pass adds one entry to each chapter column, so an entry's index is its parent row: 3
    // boxes give entries 0 to 2.
    for (int row = 0; row < m_rs.RecordCount(); ++row) {
        m_rs.MoveTo(row);
        for (int f : chapterFields) {
            const ado::Field field = m_rs.Fields(f);
            m_chapters[field.Name().toLower()].push_back(field.Chapter());
        }
    }
    if (current >= 0 && current < m_rs.RecordCount()) {
        m_rs.MoveTo(current);
    } else {
        // There was no current row to go back to, so the walk ends on the first one.
        m_rs.MoveFirst();
    }
}

int RecordsetDataSource::ParentCount() const {
    return m_rs.State() == ado::adStateOpen ? static_cast<int>(m_rs.RecordCount()) : 0;
}

QString RecordsetDataSource::ParentField(int row, const QString& name) const {
    return TextAt(m_rs, row, name);
}

ado::Recordset* RecordsetDataSource::Chapter(int row, const QString& chapter) const {
    const auto it = m_chapters.constFind(chapter.toLower());
    if (it == m_chapters.constEnd() || row < 0 || row >= static_cast<int>(it->size())) {
        return nullptr;
    }
    return (*it)[static_cast<std::size_t>(row)].get();
}

// Counted anew at each call, so deleted child rows show: 7 serial numbers folded into three
// columns count as 3.
int RecordsetDataSource::ChildCount(int row, const QString& chapter) const {
    const ado::Recordset* rs = Chapter(row, chapter);
    return rs && rs->State() == ado::adStateOpen ? static_cast<int>(rs->RecordCount()) : 0;
}

QString RecordsetDataSource::ChildField(int row, const QString& chapter, int childRow,
                                        const QString& name) const {
    const ado::Recordset* rs = Chapter(row, chapter);
    return rs ? TextAt(*rs, childRow, name) : QString();
}

}  // namespace boxlist
