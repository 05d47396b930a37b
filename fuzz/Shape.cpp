// The SHAPE command parser and the parameter-mark count. Properties: only
// its own error (a rejected command) leaves the parser; a command it read
// reads the same again when written out in the canonical form; the count of
// marks never exceeds the '?' characters of the text.

#include "FuzzCheck.h"

#include "platform/ado/Shape.h"
#include "platform/core/Error.h"

namespace {

bool Same(const ado::ShapeCommand& a, const ado::ShapeCommand& b) {
    return a.parentSql == b.parentSql && a.parentName == b.parentName && a.childSql == b.childSql &&
           a.childName == b.childName && a.parentColumn == b.parentColumn &&
           a.childColumn == b.childColumn && a.chapterName == b.chapterName;
}

void Check(const QString& text) {
    std::optional<ado::ShapeCommand> cmd;
    try {
        cmd = ado::ParseShape(text);
    } catch (const ado::Error& e) {
        fuzz::Require(e.Number() == ado::kErrRejected, "refused as a rejected command", text);
        return;
    }
    if (cmd) {
        const QString canonical =
            QStringLiteral("SHAPE {") + cmd->parentSql + QStringLiteral("} AS ") + cmd->parentName +
            QStringLiteral(" APPEND ({") + cmd->childSql + QStringLiteral("} ") + cmd->childName +
            QStringLiteral(" RELATE ") + cmd->parentColumn + QStringLiteral(" TO ") +
            cmd->childColumn + QStringLiteral(") AS ") + cmd->chapterName;
        std::optional<ado::ShapeCommand> again;
        try {
            again = ado::ParseShape(canonical);
        } catch (const ado::Error&) {
            fuzz::Fail("a command read once reads again", text);
        }
        fuzz::Require(again && Same(*cmd, *again), "the canonical form reads the same", text);
        fuzz::Require(!cmd->parentName.isEmpty() && !cmd->childName.isEmpty() &&
                          !cmd->parentColumn.isEmpty() && !cmd->childColumn.isEmpty() &&
                          !cmd->chapterName.isEmpty(),
                      "every name is there", text);
    }
    const int marks = ado::CountParameterMarks(text);
    fuzz::Require(marks >= 0 && marks <= text.count(u'?'), "marks are '?' characters", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Check(fuzz::Utf8(data, size));
    Check(fuzz::Utf16(data, size));
    return 0;
}
