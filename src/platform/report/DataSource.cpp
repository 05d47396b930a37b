/*
 * Keeps parent records in memory, each with its child records grouped by chapter, and serves them
 * by row number. Names are case-folded when stored and again at each lookup, so both sides must
 * use the same folding. Adding a child to a row that does not exist throws, while reading from one
 * gives an empty result.
 */
#include "DataSource.h"

#include <stdexcept>

namespace report {

MemoryDataSource::Record MemoryDataSource::Folded(const Record& fields) {
    // Keys that differ only in case become one and a single value survives; which one depends on
    // the hash's order.
    Record folded;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        folded.insert(it.key().toCaseFolded(), it.value());
    }
    return folded;
}

int MemoryDataSource::AddParent(const Record& fields) {
    m_parents.push_back(Parent{Folded(fields), {}});
    return static_cast<int>(m_parents.size()) - 1;
}

int MemoryDataSource::AddChild(int row, const QString& chapter, const Record& fields) {
    if (row < 0 || row >= ParentCount()) {
        throw std::out_of_range("MemoryDataSource::AddChild: no such parent row");
    }
    // The chapter is created by its first record.
    auto& records = m_parents[static_cast<size_t>(row)].chapters[chapter.toCaseFolded()];
    records.push_back(Folded(fields));
    return static_cast<int>(records.size()) - 1;
}

int MemoryDataSource::ParentCount() const {
    return static_cast<int>(m_parents.size());
}

QString MemoryDataSource::ParentField(int row, const QString& name) const {
    if (row < 0 || row >= ParentCount()) {
        return QString();
    }
    return m_parents[static_cast<size_t>(row)].fields.value(name.toCaseFolded());
}

// Null for a missing row or chapter, which the callers treat as no records. The pointer leads into
// the stored data, so use it before the next AddParent or AddChild, which may move that data.
const std::vector<MemoryDataSource::Record>* MemoryDataSource::Chapter(
    int row, const QString& chapter) const {
    if (row < 0 || row >= ParentCount()) {
        return nullptr;
    }
    const auto& chapters = m_parents[static_cast<size_t>(row)].chapters;
    auto it = chapters.find(chapter.toCaseFolded());
    return it == chapters.end() ? nullptr : &it.value();
}

int MemoryDataSource::ChildCount(int row, const QString& chapter) const {
    const auto* records = Chapter(row, chapter);
    return records == nullptr ? 0 : static_cast<int>(records->size());
}

QString MemoryDataSource::ChildField(int row, const QString& chapter, int childRow,
                                     const QString& name) const {
    const auto* records = Chapter(row, chapter);
    if (records == nullptr || childRow < 0 || childRow >= static_cast<int>(records->size())) {
        return QString();
    }
    return (*records)[static_cast<size_t>(childRow)].value(name.toCaseFolded());
}

}  // namespace report
