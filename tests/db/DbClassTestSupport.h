#pragma once
// What the DbClass tests share: a fresh DbClass on an empty database, with
// scripted dialogs, and a printable form of tagged values.

#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

// The kind and value of a tagged value, so that the empty value, null, 0 and
// the empty text never pass for each other.
inline std::string Show(const ado::Variant& v) {
    switch (v.type()) {
        case ado::Variant::Type::Empty:
            return "empty";
        case ado::Variant::Type::Null:
            return "null";
        case ado::Variant::Type::Text:
            return "text '" + v.ToText().toStdString() + "'";
        default:
            return "number " + v.ToText().toStdString();
    }
}

// Texts in failure output as text, not as 2-byte objects.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// The server's count `name` (SHOW SESSION STATUS) for the test-log session of `db`.
inline long SessionStatus(DbClass& db, const char* name) {
    ado::Recordset rs;
    db.GetDataWithQuery(QStringLiteral("SHOW SESSION STATUS LIKE '%1'").arg(QLatin1String(name)),
                        rs);
    return rs.Fields(1).Value().ToLong();
}

inline ado::Variant Text(const char* t) {
    return ado::Variant(QString::fromUtf8(t));
}

struct DbClassFixture : ::testing::Test {
    ui::ScopedScriptedDialogs dialogs;
    TestDb testDb;
    std::unique_ptr<DbClass> db;

    void SetUp() override {
        settings::Reload();
        TestDb::ResetToEmpty();
        db = std::make_unique<DbClass>();
        ASSERT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'\n').toStdString();
    }
};
