#pragma once
// The report engine's data source over a shaped recordset: parent fields by
// row, and the rows of a chapter column as the child records. Values print as
// their text; null and empty print nothing.

#include "platform/ado/Recordset.h"
#include "platform/report/DataSource.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace boxlist {

class RecordsetDataSource : public report::DataSource {
  public:
    // Reads the chapters of every parent row once (which walks `shaped`; its
    // current row is put back afterwards). The recordset must outlive this
    // object and keep its rows; changes to child rows show through.
    explicit RecordsetDataSource(ado::Recordset& shaped);

    int ParentCount() const override;
    QString ParentField(int row, const QString& name) const override;
    int ChildCount(int row, const QString& chapter) const override;
    QString ChildField(int row, const QString& chapter, int childRow,
                       const QString& name) const override;

  private:
    ado::Recordset* Chapter(int row, const QString& chapter) const;

    ado::Recordset& m_rs;
    // Per chapter column (lower-case name), the child recordset of each parent row.
    QHash<QString, std::vector<std::shared_ptr<ado::Recordset>>> m_chapters;
};

}  // namespace boxlist
