#pragma once
// What a report reads: parent records, and for each of them the records of
// named child chapters. Values arrive as the text to print; formatting is the
// data source's business.

#include <QHash>
#include <QString>
#include <vector>

namespace report {

class DataSource {
  public:
    virtual ~DataSource() = default;
    virtual int ParentCount() const = 0;
    // Empty for a row or field that does not exist.
    virtual QString ParentField(int row, const QString& name) const = 0;
    virtual int ChildCount(int row, const QString& chapter) const = 0;
    virtual QString ChildField(int row, const QString& chapter, int childRow,
                               const QString& name) const = 0;
};

// A data source held in memory, filled record by record. Field and chapter
// names are matched without regard to case, as recordset field names are.
class MemoryDataSource : public DataSource {
  public:
    using Record = QHash<QString, QString>;

    // Returns the new parent's row.
    int AddParent(const Record& fields);
    // Returns the new child's row within its chapter.
    int AddChild(int row, const QString& chapter, const Record& fields);

    int ParentCount() const override;
    QString ParentField(int row, const QString& name) const override;
    int ChildCount(int row, const QString& chapter) const override;
    QString ChildField(int row, const QString& chapter, int childRow,
                       const QString& name) const override;

  private:
    struct Parent {
        Record fields;
        QHash<QString, std::vector<Record>> chapters;
    };
    static Record Folded(const Record& fields);
    const std::vector<Record>* Chapter(int row, const QString& chapter) const;

    std::vector<Parent> m_parents;
};

}  // namespace report
