/*
 * Builds a fixed list of texts, each with the name of its family, from hand-written pieces, loops
 * over character codes and small changes to valid serial numbers. Everything passes through one
 * collector, which drops a text it has met before, so the order of the families decides which name
 * a shared text carries. Most pieces go in three times: alone, after a known serial number and
 * before it. The result depends on no outside state, so two calls give equal lists.
 */
#include "HostileCorpus.h"

#include <QSet>

namespace reliability {

namespace {

const QString kSerNr = QStringLiteral("100001");  // a serial number the demo data knows

class Corpus {
  public:
    // Only the text counts for a duplicate, not the family. The piece \' is listed under both
    // quotes and backslashes and stays with quotes, which come first.
    void Add(const QString& family, const QString& text) {
        if (!m_seen.contains(text)) {
            m_seen.insert(text);
            m_items.push_back({family, text});
        }
    }
    // The piece alone, and around a real serial number.
    void AddAround(const QString& family, const QString& piece) {
        Add(family, piece);
        Add(family, kSerNr + piece);
        Add(family, piece + kSerNr);
    }
    // Empties the collector's list but not m_seen, so texts added afterwards would still be
    // dropped as known. Call it once, at the end.
    std::vector<HostileInput> Take() { return std::move(m_items); }

  private:
    QSet<QString> m_seen;
    std::vector<HostileInput> m_items;
};

// Takes the code units as they are, without checking pairs. That is how a lone surrogate gets into
// a QString; decoding from UTF-8 would put a replacement character there.
QString Utf16(std::initializer_list<char16_t> units) {
    QString s;
    for (char16_t u : units) {
        s += QChar(u);
    }
    return s;
}

// A character of another kind than `c`, so the pattern position no longer fits.
QChar OtherKind(QChar c) {
    if (c.isDigit()) {
        return u'x';
    }
    // Letters swap their case, except that a small z becomes 5. So AB1234 turns into aB1234 at
    // position 0 and ABx234 at position 2; a space becomes #.
    if (c.isLetter()) {
        return c.isUpper() ? c.toLower() : (c == u'z' ? u'5' : c.toUpper());
    }
    return u'#';
}

}  // namespace

// HostileCorpus changes every position of these texts, so an example added here brings its own
// one-off variants along.
std::vector<QString> PatternExamples() {
    return {QStringLiteral("AB1234"),       QStringLiteral("S1234ABCD"),
            QStringLiteral("123456"),       QStringLiteral("a12345"),
            QStringLiteral("0050C2A1B2C3"), QStringLiteral("5C14ABCDEFGH"),
            QStringLiteral("130123456"),    QStringLiteral("0A3C5E123456"),
            QStringLiteral("G1234567"),     QStringLiteral("S123456789"),
            QStringLiteral("test"),         QStringLiteral("75878  123456789")};
}

std::vector<HostileInput> HostileCorpus() {
    Corpus c;

    const QString quotes = QStringLiteral("quotes");
    for (const char* q :
         {"'", "\"", "`", "''", "\"\"", "\\'", "'')", "')", "\")", "'; --", "' OR '1'='1",
          "\" OR \"\"=\"", "' OR 1=1 -- ", "') OR ('a'='a", "'; DROP TABLE device_box; --",
          "' UNION SELECT 1,2 -- ", "B0000000001' OR '1'='1", "\u2019", "\u00b4"}) {
        // Decoded as UTF-8 because the last two pieces, a curly apostrophe and an acute accent,
        // are not ASCII.
        c.AddAround(quotes, QString::fromUtf8(q));
    }

    const QString comments = QStringLiteral("comments");
    for (const char* m : {"--", "-- ", "#", "/*", "*/", "/**/", "/*!50000 SELECT 1*/", "-- -",
                          "#\n", "--\r\n", "/*' */", "*/ DELETE FROM box /*"}) {
        c.AddAround(comments, QString::fromUtf8(m));
    }

    const QString semicolons = QStringLiteral("semicolons");
    for (const char* m : {";", ";;", "; ", "; DELETE FROM device_box;", "; SELECT SLEEP(5);",
                          "; UPDATE box SET BoxSNr = NULL;", "';", "\";", "); DROP TABLE box; ("}) {
        c.AddAround(semicolons, QString::fromUtf8(m));
    }

    const QString backslashes = QStringLiteral("backslashes");
    for (const char* m : {"\\", "\\\\", "\\'", "\\\"", "\\0", "\\n", "\\r", "\\Z", "\\%", "\\_",
                          "\\x00", "\\u0000", "C:\\Temp\\", "\\\\server\\share"}) {
        c.AddAround(backslashes, QString::fromUtf8(m));
    }

    const QString wildcards = QStringLiteral("wildcards");
    // Taken as a LIKE pattern, "_00001" and "1000%" would match the known number 100001, and six
    // underscores any six characters. An input used that way would find something instead of being
    // refused.
    for (const char* m : {"%", "_", "%%", "__", "%_%", "______", "_00001", "10000_", "1000%", "B%",
                          "B__________", "%' OR '%'='", "*", "?", "[A-F]", "[!0-9]"}) {
        c.AddAround(wildcards, QString::fromUtf8(m));
    }

    const QString control = QStringLiteral("control");
    for (char16_t u = 0; u < 0x20; ++u) {
        // Built from a QChar, not from a C string, so that code 0 gives a text of length one and
        // not an empty one.
        c.AddAround(control, QString(QChar(u)));
    }
    c.AddAround(control, QString(QChar(u'\x7f')));
    // Seven characters with a NUL as the sixth. Code that goes through a C string would see only
    // "10000".
    c.Add(control, QStringLiteral("10000") + QChar(u'\0') + QStringLiteral("1"));
    c.Add(control, QString(6, QChar(u'\0')));
    c.Add(control, QStringLiteral("1\t0\t0\t0\t0\t1"));
    c.Add(control, QStringLiteral("100001\r\n100002"));
    c.Add(control, QStringLiteral("  100001  "));
    c.Add(control, QStringLiteral(" "));
    c.Add(control, QStringLiteral("           "));
    c.Add(control, QString());

    const QString big = QStringLiteral("64KB");
    const int k64 = 64 * 1024;
    c.Add(big, QString(k64, u'1'));
    c.Add(big, QString(k64, u'A'));
    c.Add(big, QString(k64, u'\''));
    c.Add(big, QString(k64, u'\\'));
    c.Add(big, QString(k64, u'%'));
    c.Add(big, QString(k64, QChar(u'\0')));
    // Padded to exactly 65536 characters: six digits and 65530 spaces. Code that trims its input
    // is left with the known number; the next entry does the same from the other side.
    c.Add(big, kSerNr + QString(k64 - kSerNr.size(), u' '));
    c.Add(big, QString(k64 - kSerNr.size(), u' ') + kSerNr);
    c.Add(big, QString(k64 / 2, QChar(0x00e4)));  // 64 KB as UTF-8
    c.Add(big, QStringLiteral("0050C") + QString(k64, u'F'));
    c.Add(big, QString(k64 + 1, u'9'));

    const QString utf8 = QStringLiteral("invalid-utf8");
    // The last two texts are split into separate literals because a \x escape takes in all hex
    // digits that follow it: "\xff00001" would be one escape.
    for (const char* bytes : {"\xff", "\xfe\xff", "\xc3\x28", "\xa0\xa1", "\xe2\x28\xa1",
                              "\xe2\x82", "\xf0\x28\x8c\xbc", "\xf0\x90\x28\xbc",
                              "\xf8\xa1\xa1\xa1\xa1", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80",
                              "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\x80", "\xbf", "10000\xff",
                              "\xff"
                              "00001",
                              "1\xc0"
                              "0001"}) {
        // Decoding puts U+FFFD in place of malformed bytes, so several of these pieces end up as
        // the same text and are kept once.
        c.AddAround(utf8, QString::fromUtf8(bytes));
    }
    // Lone and reversed surrogates straight in the text.
    c.AddAround(utf8, Utf16({0xd800}));
    c.AddAround(utf8, Utf16({0xdc00}));
    c.AddAround(utf8, Utf16({0xdc00, 0xd800}));
    // A high surrogate as the last unit, as if a pair had been cut in half.
    c.Add(utf8, QStringLiteral("10000") + Utf16({0xdbff}));
    c.Add(utf8, Utf16({0xd83d, 0xde00}));  // a valid pair: an emoji, four UTF-8 bytes
    c.Add(utf8, QStringLiteral("10000") + Utf16({0xd83d, 0xde00}));

    const QString bidi = QStringLiteral("bidi-combining");
    for (char16_t u : {0x202e, 0x202d, 0x200f, 0x200e, 0x2066, 0x2069, 0x061c, 0x200b, 0x200d,
                       0xfeff, 0x00a0, 0x0301, 0x0308, 0x20dd, 0x0663, 0xff11}) {
        c.AddAround(bidi, Utf16({u}));
    }
    c.Add(bidi, QString::fromUtf8("\u0661\u0660\u0660\u0660\u0660\u0661"));  // Arabic-Indic digits
    c.Add(bidi, QString::fromUtf8("\uff11\uff10\uff10\uff10\uff10\uff11"));  // full-width digits
    c.Add(bidi, QString::fromUtf8("\u05d0\u05d1\u05d2\u05d3\u05d4\u05d5"));  // Hebrew letters
    // Each digit carries a combining accent, so what looks like six characters is twelve code
    // units.
    c.Add(bidi, QString::fromUtf8("1\u03010\u03010\u03010\u03010\u03011\u0301"));
    c.Add(bidi, QString::fromUtf8("te\u0301st"));
    c.Add(bidi, QString::fromUtf8("\u0074\u0065\u0073\u0074\u200b"));
    c.Add(bidi, QString::fromUtf8(
                    "\u0410\u0412\u0031\u0032\u0033\u0034"));  // Cyrillic look-alikes of AB1234
    c.Add(bidi, QString::fromUtf8("\u0405\u0031\u0032\u0033\u0034ABCD"));  // Cyrillic S

    // Every pattern's example with one character off: each position deleted,
    // replaced by a character of another kind, doubled; one added at either
    // end; the case of letters swapped.
    const QString oneOff = QStringLiteral("one-off");
    // An example of n characters yields up to 3n + 7 texts. "test" gives 19, of which 18 are kept,
    // as its lower-case form is the example itself.
    for (const QString& example : PatternExamples()) {
        c.Add(oneOff, example);
        for (int i = 0; i < example.size(); ++i) {
            QString deleted = example;
            deleted.remove(i, 1);
            c.Add(oneOff, deleted);
            QString replaced = example;
            replaced[i] = OtherKind(example[i]);
            c.Add(oneOff, replaced);
            QString doubled = example;
            // Doubling either of two equal neighbours gives the same text, as does deleting
            // either. The leading 00 of 0050C2A1B2C3 therefore counts once for each change.
            doubled.insert(i, example[i]);
            c.Add(oneOff, doubled);
        }
        c.Add(oneOff, u'0' + example);
        c.Add(oneOff, example + u'0');
        c.Add(oneOff, u' ' + example);
        c.Add(oneOff, example + u' ');
        c.Add(oneOff, example.toLower());
        c.Add(oneOff, example.toUpper());
    }
    return c.Take();
}

// The limit counts characters of the input, not of the output: sixty control characters come out
// as 360. A 64 KB text shows its first sixty and then "... (65536 characters)".
QString Printable(const QString& text) {
    QString out;
    const int limit = 60;
    for (int i = 0; i < text.size() && i < limit; ++i) {
        const QChar ch = text[i];
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f) {
            out += ch;
        } else {
            out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QChar(u'0'));
        }
    }
    if (text.size() > limit) {
        out += QStringLiteral("... (%1 characters)").arg(text.size());
    }
    return out;
}

}  // namespace reliability
