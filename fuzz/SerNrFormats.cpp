// The serial-number formats: IsValidSerNr, Is75878SerNr, IsValidProdCode and
// the pattern matcher, against a matcher of the pattern notation written here
// independently, plus Like with patterns from the input (no crash, no hang).

#include "FuzzCheck.h"

#include "formats/Misc.h"

#include <vector>

namespace {

// One pattern position: '#' a digit, '?' anything, "[...]" a list with
// ranges, any other character itself.
struct Position {
    enum Kind { Digit, Any, List, Literal } kind;
    QString list;  // List: single characters and "x-y" ranges, as written
    QChar literal;
};

std::vector<Position> Positions(QStringView pattern) {
    std::vector<Position> out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'#') {
            out.push_back({Position::Digit, {}, {}});
        } else if (c == u'?') {
            out.push_back({Position::Any, {}, {}});
        } else if (c == u'[') {
            const qsizetype close = pattern.indexOf(u']', i + 1);
            out.push_back({Position::List, pattern.mid(i + 1, close - i - 1).toString(), {}});
            i = close;
        } else {
            out.push_back({Position::Literal, {}, c});
        }
    }
    return out;
}

bool Fits(const Position& p, QChar c) {
    switch (p.kind) {
        case Position::Digit:
            return c >= u'0' && c <= u'9';
        case Position::Any:
            return true;
        case Position::Literal:
            return c == p.literal;
        case Position::List:
            for (qsizetype i = 0; i < p.list.size(); ++i) {
                if (i + 2 < p.list.size() && p.list[i + 1] == u'-') {
                    if (c >= p.list[i] && c <= p.list[i + 2]) {
                        return true;
                    }
                    i += 2;
                } else if (c == p.list[i]) {
                    return true;
                }
            }
            return false;
    }
    return false;
}

bool Reference(const QString& text, const char16_t* pattern) {
    const std::vector<Position> positions = Positions(QStringView(pattern));
    if (static_cast<qsizetype>(positions.size()) != text.size()) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!Fits(positions[static_cast<size_t>(i)], text[i])) {
            return false;
        }
    }
    return true;
}

void Check(const QString& text) {
    bool any = false;
    for (const char16_t* pattern : Misc::kSerNrPatterns) {
        const bool like = Misc::Like(text, QStringView(pattern));
        fuzz::Require(like == Reference(text, pattern), "Like agrees with the notation", text);
        any = any || like;
    }
    const ado::Variant value(text);
    const bool valid = Misc::IsValidSerNr(value);
    fuzz::Require(valid == (any && !text.isEmpty()), "IsValidSerNr is one of the patterns", text);
    const bool is75878 = Misc::Is75878SerNr(value);
    fuzz::Require(is75878 == Reference(text, Misc::k75878Pattern), "Is75878SerNr is its pattern",
                  text);
    fuzz::Require(!is75878 || valid, "a 75878 serial number is valid", text);
    if (Misc::IsValidProdCode(text)) {
        fuzz::Require(text.size() >= 2 && text.front() == u'P', "a production code is P and more",
                      text);
    }
    // The text as a pattern of its own and as a text for itself.
    (void)Misc::Like(text, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Check(fuzz::Utf8(data, size));
    Check(fuzz::Utf16(data, size));
    if (size >= 8) {
        // A number is matched by its decimal text.
        std::int64_t n = 0;
        std::memcpy(&n, data, sizeof n);
        n %= 10'000'000'000'000'000;
        const QString decimal = QString::number(n);
        fuzz::Require(Misc::IsValidSerNr(ado::Variant(static_cast<long long>(n))) ==
                          Misc::IsValidSerNr(ado::Variant(decimal)),
                      "a number counts as its decimal text", decimal);
    }
    if (size >= 1) {
        // A pattern from the input: the first byte says where the text begins.
        const QString all = fuzz::Utf8(data + 1, size - 1);
        const qsizetype cut = all.isEmpty() ? 0 : data[0] % (all.size() + 1);
        (void)Misc::Like(all.mid(cut), QStringView(all).left(cut));
    }
    return 0;
}
