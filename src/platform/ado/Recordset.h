#pragma once
// A client-side recordset: a static snapshot of a result, or an in-memory list
// built from appended fields. It can be counted and walked both ways, edited in
// memory, and raises the will-change-record and move-complete notifications.
// It never writes to the database by itself.

#include "Connection.h"
#include "platform/core/Variant.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ado {

enum CursorTypeEnum {
    adOpenUnspecified = -1,
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3
};
enum LockTypeEnum {
    adLockUnspecified = -1,
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4
};
enum EditModeEnum { adEditNone = 0, adEditInProgress = 1, adEditAdd = 2 };
enum EventReasonEnum {
    adRsnAddNew = 1,
    adRsnDelete = 2,
    adRsnUpdate = 3,
    adRsnUndoUpdate = 4,
    adRsnUndoAddNew = 5,
    adRsnMove = 10,
    adRsnMoveFirst = 12,
    adRsnMoveNext = 13,
    adRsnMovePrevious = 14,
    adRsnMoveLast = 15
};
enum EventStatusEnum { adStatusOK = 1, adStatusCantDeny = 3, adStatusCancel = 4 };
enum DataTypeEnum {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adDouble = 5,
    adBoolean = 11,
    adVariant = 12,
    adBigInt = 20,
    adChar = 129,
    adNumeric = 131,
    adDBTimeStamp = 135,
    adChapter = 136,
    adVarChar = 200,
    adVarWChar = 202
};
enum FieldAttributeEnum { adFldUnspecified = -1 };

class Recordset;

// One column of the current row.
class Field {
  public:
    const QString& Name() const;
    int Type() const;
    long DefinedSize() const;
    // Value in the current row (the pending value while a row is edited).
    Variant Value() const;
    // Changes the value in memory; starts an edit of the current row.
    void SetValue(const Variant& value) const;
    // Child rows of the current row for a chapter column of a shaped result.
    std::shared_ptr<Recordset> Chapter() const;

  private:
    friend class Recordset;
    Field(Recordset* rs, int index) : m_rs(rs), m_index(index) {}
    Recordset* m_rs;
    int m_index;
};

class Recordset {
  public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    int CursorType = adOpenForwardOnly;
    int CursorLocation = adUseServer;
    int LockType = adLockReadOnly;
    // Kept for shaped results. Chapters here are fixed per parent row, so child
    // lists never re-filter when the parent moves, whatever this says.
    bool StayInSync = true;

    // Opens on a statement ("?" marks take `params`) or, on a connection that
    // allows it, a SHAPE command. Positioned on the first row.
    void Open(const QString& source, Connection& connection, int cursorType = adOpenUnspecified,
              int lockType = adLockUnspecified, long options = -1, const Params& params = {});
    // Opens an in-memory list over the appended fields.
    void Open();
    void Close();
    int State() const;

    Connection* ActiveConnection() const { return m_connection; }
    // Detaches a client-side result from its connection; it stays usable in memory.
    void DetachConnection() { m_connection = nullptr; }

    bool IsEOF() const;
    bool IsBOF() const;
    long RecordCount() const;
    void MoveFirst();
    void MoveNext();
    void MovePrevious();
    void MoveLast();
    // A stable mark of the current row; raises when there is none.
    Variant Bookmark() const;
    void SetBookmark(const Variant& bookmark);

    // Fields of the current row by name (case-insensitive) or position.
    Field Fields(const QString& name);
    Field Fields(int index);
    int FieldCount() const;
    int FieldIndex(const QString& name) const;  // -1 when unknown
    void AppendField(const QString& name, int type, long definedSize = 0,
                     int attributes = adFldUnspecified);

    void AddNew();
    void Update();
    void UpdateBatch();
    void CancelUpdate();
    void Delete();
    int EditMode() const;

    // Before a pending row is stored (adRsnUpdate), a pending new row is given
    // up (adRsnUndoAddNew) or a row is deleted (adRsnDelete). Setting status to
    // adStatusCancel refuses the change, which then fails with kErrCancelled.
    std::function<void(int reason, long records, int& status, Recordset& rs)> WillChangeRecord;
    // After the current row moved.
    std::function<void(int reason, Recordset& rs)> MoveComplete;

    // For views over the rows (the grid model). A row that comes or goes is
    // announced before the rows change and reported after, as item views
    // need it. A recordset that goes away tells its listeners last of all.
    class Listener {
      public:
        virtual ~Listener() = default;
        virtual void RecordsetReset() {}
        virtual void RowAboutToBeInserted(int /*row*/) {}
        virtual void RowInserted(int /*row*/) {}
        virtual void RowAboutToBeRemoved(int /*row*/) {}
        virtual void RowRemoved(int /*row*/) {}
        virtual void RowChanged(int /*row*/) {}
        virtual void CurrentChanged(int /*row*/) {}
        // The recordset is going away; the listener is dropped afterwards.
        virtual void RecordsetGone() {}
    };
    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);
    // Row index of the current row: -1 before the first, RecordCount() after the last.
    int CurrentIndex() const { return m_cur; }
    // Makes row `row` current (same rules as the Move methods for a pending edit).
    void MoveTo(int row);
    const Variant& ValueAt(int row, int field) const;
    bool IsPendingRow(int row) const;

    // A result brought up to date row by row instead of read again: rows put
    // in or taken out where the caller says (it knows the order), announced to
    // the listeners as they come and go. Nothing is edited, so there is no
    // will-change notification. The current row stays the row it was; when it
    // is taken out there is none until the next move, as after Delete.
    void InsertRow(int row, std::vector<Variant> values);
    void RemoveRow(int row);
    // Gives a pending edit up without the will-change notification, as
    // dropping the recordset for a fresh one would: a new row goes, an edited
    // row gets its values back.
    void DiscardEdit();

  private:
    friend class Field;
    struct Row {
        std::int64_t id = 0;
        std::vector<Variant> values;
        std::vector<std::shared_ptr<Recordset>> chapters;
    };
    struct FieldDef {
        QString name;
        int type = adVarWChar;
        long definedSize = 0;
    };

    void RequireOpen() const;
    void RequireCurrent() const;
    void RequireUpdatable() const;
    int FieldIndexOrThrow(const QString& name) const;
    void FireWillChange(int reason, int& status);
    void SetCurrent(int index, int reason);
    void LeaveEdit();  // stores a pending edit before moving
    void Reset(std::vector<FieldDef> fields, std::vector<Row> rows);
    void OpenShape(const QString& source, Connection& connection, const Params& params);
    template <class F>
    void Notify(F&& f);

    bool m_open = false;
    Connection* m_connection = nullptr;
    std::vector<FieldDef> m_fields;
    std::vector<Row> m_rows;
    std::int64_t m_nextId = 1;
    int m_cur = -1;
    bool m_currentDeleted = false;  // the current row was deleted; the index names its successor
    int m_editMode = adEditNone;
    std::vector<Variant> m_saved;  // values of the row before an edit in progress
    std::vector<Listener*> m_listeners;
};

}  // namespace ado
