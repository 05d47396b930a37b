// Serial-number formats, production codes, hexadecimal text and the reading
// of range ends.

#include "formats/Misc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ado::Variant;

// One row of the shape table. Both predicates are checked on the same value, because they answer
// different questions: "123456" is a valid serial number but not of the 75878 form. A row that
// sets is75878 must set valid as well, as the "75878  123456789" row does.
struct SerNrCase {
    Variant value;
    bool valid;    // IsValidSerNr
    bool is75878;  // Is75878SerNr
};

// Pads to a length that can be read off the call: "5C14" + Blanks(8) is 12 characters, as long as
// "5C14ab cd!?x", which is valid too.
QString Blanks(int n) {
    return QString(n, u' ');
}

TEST(Misc, SerialNumberShapes) {
    // Built from a QChar because a text literal would end at the NUL and come out empty. Repeated
    // 7 times behind "G" it gives 8 characters, the length of "G1234567".
    const QString nul = QString(QChar(u'\0'));
    // Many rows are neighbours that differ in one respect, so a failure points to the rule that
    // moved. "0050C2A1B2C3" passes at 12 characters, while the same text with 11, with 13 or in
    // small letters is refused.
    const SerNrCase cases[] = {
        {Variant(QString()), false, false},
        {Variant::Null(), false, false},
        {Variant(), false, false},
        {Variant("test"), true, false},
        {Variant("Test"), false, false},
        {Variant("TEST"), false, false},
        {Variant("AB1234"), true, false},
        {Variant("123456"), true, false},
        {Variant("ab1234"), false, false},
        {Variant("a12345"), true, false},
        {Variant("AG1234"), false,
         false},  // G is no hexadecimal letter, and position 2 needs a digit
        {Variant("12345"), false, false},
        {Variant("1234567"), false, false},
        {Variant("S1234ABCD"), true, false},
        {Variant("S1234abcd"), true, false},
        {Variant("s1234abcd"), false, false},
        {Variant("S1234ABCG"), false, false},
        {Variant("0050C2A1B2C3"), true, false},
        {Variant("0050c2a1b2c3"), false, false},
        {Variant("0050C2A1B2C"), false, false},
        {Variant("0050C2A1B2C34"), false, false},
        {Variant("5C14" + Blanks(8)), true, false},
        {Variant("5C14ab cd!?x"), true, false},
        {Variant("5C14abc"), false, false},
        {Variant("130123456"), true, false},
        {Variant("131123456"), false, false},
        {Variant("0A3C5E123456"), true, false},
        {Variant("0a3c5e123456"), false, false},
        {Variant("G1234567"), true, false},
        {Variant("G" + nul.repeated(7)), true, false},  // '?' admits any character
        {Variant("g1234567"), false, false},
        {Variant("S123456789"), true, false},
        {Variant("S12345678A"), false, false},
        {Variant("75878  123456789"), true, true},
        {Variant("75878 123456789"), false, false},
        {Variant("75878  12345678"), false, false},
        {Variant("75878  12345678X"), false, false},
        {Variant(" 75878  123456789"), false, false},
        {Variant(123456), true, false},  // a number by its decimal text
        {Variant(12345), false, false},
        {Variant(123456.0), true, false},
        {Variant(-12345), true, false},  // "-12345": any character, then five digits
        {Variant(true), false, false},
        {Variant(QString::fromUtf8("Ä12345")), true, false},
        {Variant(QString::fromUtf8("１２３４５６")), false,
         false},  // full-width digits are no digits
        {Variant(QString(65536, u'1')), false, false},
    };
    for (const SerNrCase& c : cases) {
        // The trace names the failing value. It is cut to 40 characters because one row is 65536
        // digits long.
        SCOPED_TRACE(c.value.ToText().left(40).toStdString());
        EXPECT_EQ(Misc::IsValidSerNr(c.value), c.valid);
        EXPECT_EQ(Misc::Is75878SerNr(c.value), c.is75878);
    }
}

// Empty means no value, a null or a text of length zero. Zero, false and a single blank are
// values, so a check that merely asked whether the value counts as true would fail here.
TEST(Misc, EmptyValue) {
    EXPECT_TRUE(Misc::IsEmptyValue(Variant()));
    EXPECT_TRUE(Misc::IsEmptyValue(Variant::Null()));
    EXPECT_TRUE(Misc::IsEmptyValue(Variant(QString())));
    EXPECT_TRUE(Misc::IsEmptyValue(Variant("")));
    EXPECT_FALSE(Misc::IsEmptyValue(Variant(0)));
    EXPECT_FALSE(Misc::IsEmptyValue(Variant(0.0)));
    EXPECT_FALSE(Misc::IsEmptyValue(Variant(false)));
    EXPECT_FALSE(Misc::IsEmptyValue(Variant(" ")));
}

TEST(Misc, ProductionCodes) {
    // The capital P must be followed by text that is a number to its last character, not
    // necessarily a whole one: "P1.5", "P-12" and "P1e3" pass. "P1e" is refused for its unfinished
    // exponent, although LeadingNumber below reads "1e" as 1.
    const std::pair<QString, bool> cases[] = {
        {"P12345", true},
        {"p12345", false},
        {"P", false},
        {"X12345", false},
        {"", false},
        {"P12A45", false},
        {"P1.5", true},
        {"PP1", false},
        {"P-12", true},
        {"P1e3", true},
        {"P1e", false},
        {"12345", false},
        {QString::fromUtf8("P１２"), false},
    };
    for (const auto& [code, valid] : cases) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(Misc::IsValidProdCode(code), valid);
    }
}

// The result 0 stands for unreadable text as well as for zero, so a caller can't tell the two
// apart from it. The whole text has to be hexadecimal: "1G" gives 0, not 1.
TEST(Misc, HexText) {
    // What counts is the value, not the number of digits. A long run of leading zeros before 1
    // still gives 1, while "8000000000000000" is one more than the largest signed 64-bit number
    // and gives 0.
    const std::pair<QString, std::int64_t> cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"&h1F", 31},
        {"&H1f", 31},
        {"1F", 31},
        {"1f", 31},
        {"XYZ", 0},
        {"", 0},
        {"0x", 0},
        {"&H", 0},
        {"1G", 0},
        {" 1F", 0},
        {"0050C2A1B2C3", 0x0050C2A1B2C3LL},
        {"0050CFFFFFFF", 0x0050CFFFFFFFLL},
        {"7FFFFFFFFFFFFFFF", std::numeric_limits<std::int64_t>::max()},
        {"8000000000000000", 0},  // beyond 63 bits
        {"00000000000000000000001", 1},
        {"-1", 0},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(Misc::HexTextToLong(text), value);
    }
}

// Unlike HexTextToLong, this reads as far as the text makes a number and drops the rest: "12abc"
// gives 12, and "abc12" gives 0 because nothing at its start can be used.
TEST(Misc, LeadingNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    // Blanks are skipped between digits too, so the two parts of "75878  123456789" join into
    // 75878123456789. An exponent without digits is dropped ("1e+" gives 1). Values too large
    // become infinity with their sign, and values too small become 0.
    const std::pair<QString, double> cases[] = {
        {"100001", 100001},
        {"012345", 12345},
        {"  12 34\t5\n6", 123456},
        {"12abc", 12},
        {"abc12", 0},
        {"S123456789", 0},
        {"G1234567", 0},
        {"", 0},
        {"-5", -5},
        {"- 5", -5},
        {"+7", 7},
        {"1.5", 1.5},
        {".5", 0.5},
        {"5.", 5},
        {"1.2.3", 1.2},
        {"1e3", 1000},
        {"1E+3x", 1000},
        {"2e-1", 0.2},
        {"1e", 1},
        {"1e+", 1},
        {".", 0},
        {"+", 0},
        {"75878  123456789", 75878123456789.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0},
        {QString(400, u'9'), inf},
        {"0." + QString(400, u'0') + "1", 0},
        {"1e99999999999999999999999", inf},
        {"\r5", 0},  // only blanks, tabs and line feeds are skipped
        {QString::fromUtf8("５"), 0},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text.left(40).toStdString());
        // Compares with a tolerance of a few last binary digits, which suits values such as 0.2
        // and 1.2 that a double can't hold exactly. Infinities of the same sign compare as equal.
        EXPECT_DOUBLE_EQ(Misc::LeadingNumber(text), value);
    }
}

TEST(Misc, RoundToLong) {
    EXPECT_EQ(Misc::ToLong32(100001.0), 100001);
    EXPECT_EQ(Misc::ToLong32(2.5), 2);  // half to even
    EXPECT_EQ(Misc::ToLong32(3.5), 4);
    EXPECT_EQ(Misc::ToLong32(-2147483648.0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(Misc::ToLong32(2147483647.0), std::numeric_limits<std::int32_t>::max());
    // The limit applies to the rounded value: the half goes to the even neighbour 2147483648, one
    // above the largest 32-bit number.
    EXPECT_EQ(Misc::ToLong32(2147483647.5), std::nullopt);
    EXPECT_EQ(Misc::ToLong32(75878123456789.0), std::nullopt);
    // LeadingNumber returns infinity for texts such as "1e400", so this input can really occur.
    // Converting it directly to an integer would be undefined in C++.
    EXPECT_EQ(Misc::ToLong32(std::numeric_limits<double>::infinity()), std::nullopt);
    // Every ordering comparison with NaN is false, so a check that only asks "below the minimum or
    // above the maximum" would let it through.
    EXPECT_EQ(Misc::ToLong32(std::nan("")), std::nullopt);
}

TEST(Misc, LikeListsAndLiterals) {
    EXPECT_TRUE(Misc::Like(u"B", u"[A-C]"));
    EXPECT_FALSE(Misc::Like(u"D", u"[A-C]"));
    // A hyphen with nothing behind it opens no span and stands for itself.
    EXPECT_TRUE(Misc::Like(u"-", u"[A-]"));
    EXPECT_TRUE(Misc::Like(u"[", u"["));  // an unclosed list is a plain character
    // The question mark needs exactly one character, so empty text doesn't match it; only an empty
    // pattern does, as the next line shows.
    EXPECT_FALSE(Misc::Like(u"", u"?"));
    EXPECT_TRUE(Misc::Like(u"", u""));
    EXPECT_FALSE(Misc::Like(u"x", u""));
}

}  // namespace
