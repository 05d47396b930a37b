/*
 * Reads a whole result into memory and then serves navigation, edits and events from that copy.
 * Both ways of opening end in Reset, which installs columns and rows and announces them; a SHAPE
 * command first runs two ordinary opens and joins them into per-row child recordsets. m_cur,
 * m_currentDeleted and m_editMode together describe the position, and the Move methods store a
 * pending edit before they change it. Handlers and listeners run in the middle of these operations
 * and may call back in, so state is set before they are told and checked again afterwards.
 */
#include "Recordset.h"

#include "Shape.h"
#include "Statement.h"
#include "platform/core/Error.h"

#include <algorithm>
#include <map>

namespace ado {

namespace {

const QString kSource = QStringLiteral("Recordset");

[[noreturn]] void NoCurrentRecord() {
    throw Error(kErrNoCurrentRecord,
                QStringLiteral("Either BOF or EOF is True, or the current record has been "
                               "deleted. Requested operation requires a current record."),
                kSource);
}

[[noreturn]] void Cancelled() {
    throw Error(kErrCancelled, QStringLiteral("Operation was cancelled."), kSource);
}

}  // namespace

// --- Field -------------------------------------------------------------------

const QString& Field::Name() const {
    return m_rs->m_fields[static_cast<std::size_t>(m_index)].name;
}
int Field::Type() const {
    return m_rs->m_fields[static_cast<std::size_t>(m_index)].type;
}
long Field::DefinedSize() const {
    return m_rs->m_fields[static_cast<std::size_t>(m_index)].definedSize;
}

Variant Field::Value() const {
    m_rs->RequireCurrent();
    return m_rs->m_rows[static_cast<std::size_t>(m_rs->m_cur)]
        .values[static_cast<std::size_t>(m_index)];
}

void Field::SetValue(const Variant& value) const {
    Recordset& rs = *m_rs;
    rs.RequireCurrent();
    rs.RequireUpdatable();
    auto& row = rs.m_rows[static_cast<std::size_t>(rs.m_cur)];
    // Only the first change to a row takes the copy, so cancelling goes back to the values before
    // the whole edit, not before the last SetValue. A row from AddNew is already in adEditAdd and
    // needs no copy, since undoing it removes the row.
    if (rs.m_editMode == adEditNone) {
        rs.m_saved = row.values;
        rs.m_editMode = adEditInProgress;
    }
    row.values[static_cast<std::size_t>(m_index)] = value;
    const int cur = rs.m_cur;
    rs.Notify([cur](Recordset::Listener* l) { l->RowChanged(cur); });
}

std::shared_ptr<Recordset> Field::Chapter() const {
    m_rs->RequireCurrent();
    const auto& row = m_rs->m_rows[static_cast<std::size_t>(m_rs->m_cur)];
    // Rows put in by AddNew or InsertRow carry no chapters, so the empty test keeps the index
    // below from reaching into an empty vector.
    if (Type() != adChapter || row.chapters.empty()) {
        throw Error(kErrTypeMismatch, QStringLiteral("Type mismatch"), kSource);
    }
    return row.chapters[static_cast<std::size_t>(m_index)];
}

// --- Recordset ---------------------------------------------------------------

Recordset::Recordset() = default;
Recordset::~Recordset() {
    Notify([](Listener* l) { l->RecordsetGone(); });
}

template <class F>
void Recordset::Notify(F&& f) {
    const auto listeners = m_listeners;  // a listener may remove itself
    for (Listener* l : listeners) {
        f(l);
    }
}

void Recordset::AddListener(Listener* listener) {
    m_listeners.push_back(listener);
}
void Recordset::RemoveListener(Listener* listener) {
    // Takes out each registration of the listener; a pointer that was never added changes nothing.
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

void Recordset::RequireOpen() const {
    if (!m_open) {
        throw Error(kErrObjectClosed,
                    QStringLiteral("Operation is not allowed when the object is closed."), kSource);
    }
}

void Recordset::RequireCurrent() const {
    RequireOpen();
    // The deleted flag is tested as well as the range, because after a deletion m_cur usually
    // still is a valid index, but of the following row.
    if (m_currentDeleted || m_cur < 0 || m_cur >= static_cast<int>(m_rows.size())) {
        NoCurrentRecord();
    }
}

// LockType starts as adLockReadOnly, so an in-memory list also needs another lock type before
// AddNew, SetValue or Delete. InsertRow and RemoveRow do not ask for it.
void Recordset::RequireUpdatable() const {
    if (LockType == adLockReadOnly) {
        throw Error(-2146825037, QStringLiteral("Current Recordset does not support updating."),
                    kSource);
    }
}

// With duplicate column names the first one wins; the later ones can be reached by position only.
int Recordset::FieldIndex(const QString& name) const {
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int Recordset::FieldIndexOrThrow(const QString& name) const {
    const int i = FieldIndex(name);
    if (i < 0) {
        throw Error(kErrItemNotFound,
                    QStringLiteral("Item cannot be found in the collection corresponding to the "
                                   "requested name or ordinal."),
                    kSource);
    }
    return i;
}

Field Recordset::Fields(const QString& name) {
    return Field(this, FieldIndexOrThrow(name));
}

Field Recordset::Fields(int index) {
    if (index < 0 || index >= static_cast<int>(m_fields.size())) {
        throw Error(kErrItemNotFound,
                    QStringLiteral("Item cannot be found in the collection corresponding to the "
                                   "requested name or ordinal."),
                    kSource);
    }
    return Field(this, index);
}

int Recordset::FieldCount() const {
    return static_cast<int>(m_fields.size());
}

void Recordset::AppendField(const QString& name, int type, long definedSize, int /*attributes*/) {
    if (m_open) {
        throw Error(kErrObjectOpen,
                    QStringLiteral("Operation is not allowed when the object is open."), kSource);
    }
    m_fields.push_back(FieldDef{name, type, definedSize});
}

void Recordset::Reset(std::vector<FieldDef> fields, std::vector<Row> rows) {
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    for (Row& r : m_rows) {
        // The counter is not set back between results. After a result with ids 1 to 3 the next one
        // starts at 4, so an old bookmark cannot match a row of the new result.
        r.id = m_nextId++;
    }
    m_open = true;
    m_editMode = adEditNone;
    m_currentDeleted = false;
    m_cur = m_rows.empty() ? -1 : 0;
    Notify([](Listener* l) { l->RecordsetReset(); });
    // SetCurrent comes after RecordsetReset, so listeners know the new rows before they hear of a
    // current one. An empty result raises no MoveComplete.
    if (!m_rows.empty()) {
        SetCurrent(0, adRsnMoveFirst);
    }
}

void Recordset::Open(const QString& source, Connection& connection, int cursorType, int lockType,
                     long /*options*/, const Params& params) {
    if (m_open) {
        throw Error(kErrObjectOpen,
                    QStringLiteral("Operation is not allowed when the object is open."), kSource);
    }
    if (cursorType != adOpenUnspecified) {
        CursorType = cursorType;
    }
    if (lockType != adLockUnspecified) {
        LockType = lockType;
    }
    if (connection.ShapeEnabled()) {
        // Text that does not begin with SHAPE falls through to the plain statement; a SHAPE
        // command that is malformed throws from here.
        if (ParseShape(source)) {
            OpenShape(source, connection, params);
            return;
        }
    }
    std::vector<ColumnInfo> cols;
    std::vector<std::vector<Variant>> values;
    RunOnLink(connection, true, [&] {
        // RunOnLink may run this twice when the link turns out dead, so whatever a first attempt
        // left behind is dropped; otherwise its rows would appear again in the result.
        cols.clear();
        values.clear();
        Statement st(connection);
        st.ExecutePrepared(source, params);
        cols = st.Columns();
        st.FetchAll(values, cols);
    });
    std::vector<FieldDef> fields;
    fields.reserve(cols.size());
    for (const ColumnInfo& c : cols) {
        fields.push_back(FieldDef{c.name, c.type, c.definedSize});
    }
    std::vector<Row> rows(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        rows[i].values = std::move(values[i]);
    }
    // Reached only once the fetch has succeeded; a failing statement leaves the recordset closed
    // and without a connection.
    m_connection = &connection;
    Reset(std::move(fields), std::move(rows));
}

// Runs each of the two statements once, groups the child rows by key and hands each parent row its
// own group, instead of querying the children per parent.
void Recordset::OpenShape(const QString& source, Connection& connection, const Params& params) {
    const ShapeCommand cmd = *ParseShape(source);
    const int parentMarks = CountParameterMarks(cmd.parentSql);
    const int childMarks = CountParameterMarks(cmd.childSql);
    if (parentMarks + childMarks != static_cast<int>(params.size())) {
        throw Error(kErrRejected,
                    QStringLiteral("The shape command's parameters do not match its statements."),
                    QStringLiteral("MSDataShape"));
    }
    // Parameters are split in text order, the parent statement standing first. With one mark in
    // the parent and two in the child, params[0] goes to the parent, params[1] and params[2] to
    // the child.
    const Params parentParams(params.begin(), params.begin() + parentMarks);
    const Params childParams(params.begin() + parentMarks, params.end());

    auto child = std::make_unique<Recordset>();
    child->CursorLocation = CursorLocation;
    child->Open(cmd.childSql, connection, adOpenStatic, LockType, -1, childParams);
    const int childKey = child->FieldIndex(cmd.childColumn);
    auto parent = std::make_unique<Recordset>();
    parent->Open(cmd.parentSql, connection, adOpenStatic, LockType, -1, parentParams);
    const int parentKey = parent->FieldIndex(cmd.parentColumn);
    if (childKey < 0 || parentKey < 0) {
        throw Error(kErrRejected,
                    QStringLiteral("The shape command relates a column its statement lacks."),
                    QStringLiteral("MSDataShape"));
    }

    // Child rows by their key, in the order the server returned them.
    std::map<QString, std::vector<std::size_t>> byKey;
    for (std::size_t i = 0; i < child->m_rows.size(); ++i) {
        // Keys are compared by their text, so the two related columns may differ in type as long
        // as ToText gives the same string for both.
        byKey[child->m_rows[i].values[static_cast<std::size_t>(childKey)].ToText()].push_back(i);
    }

    std::vector<FieldDef> fields = parent->m_fields;
    fields.push_back(FieldDef{cmd.chapterName, adChapter, 0});
    const std::size_t chapterIndex = fields.size() - 1;
    // The temporary parent gives up its rows here; they get new ids when Reset installs them in
    // this recordset.
    std::vector<Row> rows = std::move(parent->m_rows);
    for (Row& row : rows) {
        auto chapter = std::make_shared<Recordset>();
        chapter->CursorType = adOpenStatic;
        chapter->CursorLocation = CursorLocation;
        chapter->LockType = LockType;
        std::vector<Row> childRows;
        // A parent without matching children still gets an open chapter with zero rows, so callers
        // can walk it without testing for null.
        const auto it = byKey.find(row.values[static_cast<std::size_t>(parentKey)].ToText());
        if (it != byKey.end()) {
            for (std::size_t i : it->second) {
                Row r;
                // Copied, not moved, because several parent rows may share a key and each needs
                // the same child values.
                r.values = child->m_rows[i].values;
                childRows.push_back(std::move(r));
            }
        }
        chapter->Reset(child->m_fields, std::move(childRows));
        row.values.emplace_back();  // the chapter column has no scalar value
        // Kept as long as the column list so that Field::Chapter can use the column's own index;
        // the entries of ordinary columns stay null.
        row.chapters.assign(fields.size(), nullptr);
        row.chapters[chapterIndex] = std::move(chapter);
    }
    m_connection = &connection;
    Reset(std::move(fields), std::move(rows));
}

void Recordset::Open() {
    if (m_open) {
        throw Error(kErrObjectOpen,
                    QStringLiteral("Operation is not allowed when the object is open."), kSource);
    }
    // Reset takes its columns by value, so m_fields is copied before it is overwritten. The list
    // starts empty, with no current row.
    Reset(m_fields, {});
}

// The columns survive closing, so the argumentless Open can start an empty list over them again. A
// pending edit is dropped without asking WillChangeRecord.
void Recordset::Close() {
    RequireOpen();
    m_open = false;
    m_rows.clear();
    m_cur = -1;
    m_editMode = adEditNone;
    m_currentDeleted = false;
    m_connection = nullptr;
    Notify([](Listener* l) { l->RecordsetReset(); });
}

int Recordset::State() const {
    return m_open ? adStateOpen : adStateClosed;
}

bool Recordset::IsEOF() const {
    RequireOpen();
    // An empty recordset is at both ends at once, although m_cur is then -1.
    return m_rows.empty() || m_cur >= static_cast<int>(m_rows.size());
}

bool Recordset::IsBOF() const {
    RequireOpen();
    return m_rows.empty() || m_cur < 0;
}

long Recordset::RecordCount() const {
    RequireOpen();
    return static_cast<long>(m_rows.size());
}

// Notifies even when the index is unchanged, as after MoveNext over a deleted row. MoveComplete
// runs last, when listeners have already followed the move.
void Recordset::SetCurrent(int index, int reason) {
    m_cur = index;
    m_currentDeleted = false;
    Notify([index](Listener* l) { l->CurrentChanged(index); });
    if (MoveComplete) {
        MoveComplete(reason, *this);
    }
}

void Recordset::LeaveEdit() {
    if (m_editMode != adEditNone) {
        // Update throws when the handler refuses, which stops the calling Move method before it
        // has changed the position.
        Update();
    }
}

void Recordset::MoveFirst() {
    RequireOpen();
    LeaveEdit();
    // The rows are looked at only after LeaveEdit, since a handler run by it may have removed
    // some.
    SetCurrent(m_rows.empty() ? -1 : 0, adRsnMoveFirst);
}

void Recordset::MoveLast() {
    RequireOpen();
    LeaveEdit();
    SetCurrent(m_rows.empty() ? -1 : static_cast<int>(m_rows.size()) - 1, adRsnMoveLast);
}

void Recordset::MoveNext() {
    RequireOpen();
    // Deleting the last row leaves m_cur equal to the row count, which looks like EOF. The flag
    // allows one more MoveNext, which then lands on EOF properly instead of raising.
    if (!m_currentDeleted && IsEOF()) {
        NoCurrentRecord();
    }
    LeaveEdit();
    // The successor has already slid into the deleted row's index. With rows A, B, C and B
    // deleted, C sits at 1 and the move stays at 1; without a deletion it goes from 1 to 2.
    const int next = m_currentDeleted ? m_cur : m_cur + 1;
    SetCurrent(std::min(next, static_cast<int>(m_rows.size())), adRsnMoveNext);
}

void Recordset::MovePrevious() {
    RequireOpen();
    if (!m_currentDeleted && IsBOF()) {
        NoCurrentRecord();
    }
    LeaveEdit();
    // The row before a deleted one has kept its index, so one step back is right in both cases.
    // From row 0 this gives -1, the BOF position.
    SetCurrent(std::max(m_cur - 1, -1), adRsnMovePrevious);
}

void Recordset::MoveTo(int row) {
    RequireOpen();
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        NoCurrentRecord();
    }
    // Going to the row that is already current is no move: a pending edit stays pending and nobody
    // is notified.
    if (row == m_cur && !m_currentDeleted) {
        return;
    }
    LeaveEdit();
    SetCurrent(row, adRsnMove);
}

Variant Recordset::Bookmark() const {
    RequireCurrent();
    // The mark is the row's id, not its index, so it still finds the row after others were
    // inserted or removed before it.
    return Variant(static_cast<long long>(m_rows[static_cast<std::size_t>(m_cur)].id));
}

void Recordset::SetBookmark(const Variant& bookmark) {
    RequireOpen();
    const std::int64_t id = bookmark.ToInt64();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id) {
            // Goes through MoveTo, so a pending edit on another row is stored first.
            MoveTo(static_cast<int>(i));
            return;
        }
    }
    NoCurrentRecord();
}

const Variant& Recordset::ValueAt(int row, int field) const {
    // Reads a given row without moving to it. A bad index raises std::out_of_range, not
    // ado::Error.
    return m_rows.at(static_cast<std::size_t>(row)).values.at(static_cast<std::size_t>(field));
}

bool Recordset::IsPendingRow(int row) const {
    return m_editMode != adEditNone && row == m_cur && !m_currentDeleted;
}

void Recordset::InsertRow(int row, std::vector<Variant> values) {
    RequireOpen();
    // A row equal to the count is allowed and appends.
    if (row < 0 || row > static_cast<int>(m_rows.size())) {
        NoCurrentRecord();
    }
    Row r;
    r.id = m_nextId++;
    r.values = std::move(values);
    // Pads missing trailing values or cuts surplus ones, so that each column index is valid in the
    // new row.
    r.values.resize(m_fields.size());
    Notify([row](Listener* l) { l->RowAboutToBeInserted(row); });
    m_rows.insert(m_rows.begin() + row, std::move(r));
    // Keeps the same record current: with m_cur at 2, an insert at 2 moves it to 3. EOF stays EOF
    // in the same way, and -1 stays before the first row.
    if (m_cur >= row) {
        ++m_cur;
    }
    Notify([row](Listener* l) { l->RowInserted(row); });
}

void Recordset::RemoveRow(int row) {
    RequireOpen();
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        NoCurrentRecord();
    }
    // The edit must end with its row; left pending, a later Update or CancelUpdate would act on
    // the row that slid into the index.
    if (IsPendingRow(row)) {
        m_editMode = adEditNone;
        m_saved.clear();
    }
    Notify([row](Listener* l) { l->RowAboutToBeRemoved(row); });
    m_rows.erase(m_rows.begin() + row);
    if (m_cur > row) {
        --m_cur;
    } else if (m_cur == row) {
        // Leaves the same hole as Delete: m_cur now names the successor, and value access raises
        // until the next move.
        m_currentDeleted = true;
    }
    Notify([row](Listener* l) { l->RowRemoved(row); });
}

void Recordset::DiscardEdit() {
    RequireOpen();
    if (m_editMode == adEditAdd) {
        // The pending new row is the current one, so RemoveRow also ends the edit.
        RemoveRow(m_cur);
    } else if (m_editMode == adEditInProgress) {
        m_rows[static_cast<std::size_t>(m_cur)].values = std::move(m_saved);
        m_saved.clear();
        m_editMode = adEditNone;
        const int cur = m_cur;
        Notify([cur](Listener* l) { l->RowChanged(cur); });
    }
}

int Recordset::EditMode() const {
    RequireOpen();
    return m_editMode;
}

void Recordset::FireWillChange(int reason, int& status) {
    if (WillChangeRecord) {
        // The record count passed is always 1, and without a handler the status stays as the
        // caller set it.
        WillChangeRecord(reason, 1, status, *this);
    }
}

void Recordset::AddNew() {
    RequireOpen();
    RequireUpdatable();
    // A refused earlier edit throws here, before a new row exists.
    LeaveEdit();
    Row row;
    row.id = m_nextId++;
    row.values.resize(m_fields.size());
    const int index = static_cast<int>(m_rows.size());
    Notify([index](Listener* l) { l->RowAboutToBeInserted(index); });
    m_rows.push_back(std::move(row));
    m_editMode = adEditAdd;
    m_saved.clear();
    Notify([index](Listener* l) { l->RowInserted(index); });
    // SetCurrent does not go through LeaveEdit, so the new row becomes current while still
    // pending.
    SetCurrent(index, adRsnAddNew);
}

void Recordset::Update() {
    RequireOpen();
    if (m_editMode == adEditNone) {
        return;
    }
    int status = adStatusOK;
    FireWillChange(adRsnUpdate, status);
    if (status == adStatusCancel) {
        Cancelled();  // the row stays pending (or is gone, if the handler gave it up)
    }
    // The handler may have ended the edit itself, for instance with DiscardEdit. Otherwise the
    // values already stand in the row, and storing them only means forgetting the saved copy.
    if (m_editMode != adEditNone) {
        m_editMode = adEditNone;
        m_saved.clear();
        const int cur = m_cur;
        Notify([cur](Listener* l) { l->RowChanged(cur); });
    }
}

void Recordset::UpdateBatch() {
    // Nothing is sent anywhere: storing the pending row is all a batch means here.
    Update();
}

// Asks the handler first, unlike DiscardEdit; a refusal throws and leaves the edit pending.
void Recordset::CancelUpdate() {
    RequireOpen();
    if (m_editMode == adEditNone) {
        return;
    }
    if (m_editMode == adEditAdd) {
        int status = adStatusOK;
        FireWillChange(adRsnUndoAddNew, status);
        if (status == adStatusCancel) {
            Cancelled();
        }
        if (m_editMode != adEditAdd) {
            return;  // the handler settled it already
        }
        const int index = m_cur;
        m_editMode = adEditNone;
        Notify([index](Listener* l) { l->RowAboutToBeRemoved(index); });
        m_rows.erase(m_rows.begin() + index);
        Notify([index](Listener* l) { l->RowRemoved(index); });
        // Lands on the last remaining row, not on a hole: with three rows and the new one at 3,
        // the position becomes 2.
        SetCurrent(m_rows.empty() ? -1 : static_cast<int>(m_rows.size()) - 1, adRsnUndoAddNew);
        return;
    }
    int status = adStatusOK;
    FireWillChange(adRsnUndoUpdate, status);
    if (status == adStatusCancel) {
        Cancelled();
    }
    if (m_editMode == adEditInProgress) {
        m_rows[static_cast<std::size_t>(m_cur)].values = m_saved;
        m_saved.clear();
        m_editMode = adEditNone;
        const int cur = m_cur;
        Notify([cur](Listener* l) { l->RowChanged(cur); });
    }
}

void Recordset::Delete() {
    RequireCurrent();
    RequireUpdatable();
    int status = adStatusOK;
    FireWillChange(adRsnDelete, status);
    if (status == adStatusCancel) {
        Cancelled();
    }
    const int index = m_cur;
    // An edit pending on the row goes with it, without an adRsnUpdate of its own.
    m_editMode = adEditNone;
    m_saved.clear();
    Notify([index](Listener* l) { l->RowAboutToBeRemoved(index); });
    m_rows.erase(m_rows.begin() + index);
    m_currentDeleted = true;  // stays "current" until the next move, as a hole
    Notify([index](Listener* l) { l->RowRemoved(index); });
}

}  // namespace ado
