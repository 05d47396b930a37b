/*
 * Reads the one form of SHAPE command supported here, a parent and a child statement related by a
 * column each, and counts the parameter marks in a statement. ParseShape drives a Reader strictly
 * from left to right; each Reader call skips blanks and moves the shared position past what it
 * accepted. Both functions track quotes, so braces and question marks inside string literals are
 * left alone.
 */
#include "Shape.h"

#include "platform/core/Error.h"

namespace ado {

namespace {

class Reader {
  public:
    explicit Reader(const QString& t) : m_t(t) {}

    void SkipBlanks() {
        while (m_i < m_t.size() && m_t[m_i].isSpace()) {
            ++m_i;
        }
    }
    bool Keyword(QLatin1String word) {
        SkipBlanks();
        // The position moves past the word only on a full match, so a caller can try something
        // else. The check behind the word keeps AS from matching the start of ASSET.
        if (m_t.mid(m_i, word.size()).compare(word, Qt::CaseInsensitive) != 0) {
            return false;
        }
        const int end = m_i + static_cast<int>(word.size());
        if (end < m_t.size() && (m_t[end].isLetterOrNumber() || m_t[end] == u'_')) {
            return false;
        }
        m_i = end;
        return true;
    }
    bool Char(QChar c) {
        SkipBlanks();
        if (m_i < m_t.size() && m_t[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    // The text of a {…} block; braces inside quoted strings do not count.
    QString Block() {
        if (!Char(u'{')) {
            Fail();
        }
        const int start = m_i;
        int depth = 1;
        QChar quote;
        while (m_i < m_t.size()) {
            const QChar c = m_t[m_i];
            if (!quote.isNull()) {
                // The escaped character is skipped too, so \' does not end the string. Inside
                // backticks a backslash is an ordinary character.
                if (c == u'\\' && quote != u'`') {
                    m_i += 2;
                    continue;
                }
                if (c == quote) {
                    quote = QChar();
                }
            } else if (c == u'\'' || c == u'"' || c == u'`') {
                quote = c;
            } else if (c == u'{') {
                ++depth;
            } else if (c == u'}') {
                if (--depth == 0) {
                    // Returns the text without the outer braces and steps past the closing one: {a
                    // {b} c} gives a {b} c.
                    return m_t.mid(start, m_i++ - start);
                }
            }
            ++m_i;
        }
        Fail();
    }
    QString Name() {
        SkipBlanks();
        const int start = m_i;
        // Dots are part of a name, quotes are not, so a quoted name is refused.
        while (m_i < m_t.size() &&
               (m_t[m_i].isLetterOrNumber() || m_t[m_i] == u'_' || m_t[m_i] == u'.')) {
            ++m_i;
        }
        if (m_i == start) {
            Fail();
        }
        return m_t.mid(start, m_i - start);
    }
    bool AtEnd() {
        SkipBlanks();
        return m_i >= m_t.size();
    }
    [[noreturn]] static void Fail() {
        throw Error(kErrRejected, QStringLiteral("The shape command cannot be read."),
                    QStringLiteral("MSDataShape"));
    }

  private:
    // Only a reference, so the text must outlive the reader.
    const QString& m_t;
    int m_i = 0;
};

}  // namespace

std::optional<ShapeCommand> ParseShape(const QString& text) {
    Reader r(text);
    // Without the leading word the text is no shape command and the caller may run it as it is;
    // from here on, a mismatch throws.
    if (!r.Keyword(QLatin1String("SHAPE"))) {
        return std::nullopt;
    }
    ShapeCommand cmd;
    cmd.parentSql = r.Block();
    if (!r.Keyword(QLatin1String("AS"))) {
        Reader::Fail();
    }
    cmd.parentName = r.Name();
    if (!r.Keyword(QLatin1String("APPEND")) || !r.Char(u'(')) {
        Reader::Fail();
    }
    cmd.childSql = r.Block();
    cmd.childName = r.Name();
    if (!r.Keyword(QLatin1String("RELATE"))) {
        Reader::Fail();
    }
    cmd.parentColumn = r.Name();
    if (!r.Keyword(QLatin1String("TO"))) {
        Reader::Fail();
    }
    cmd.childColumn = r.Name();
    if (!r.Char(u')') || !r.Keyword(QLatin1String("AS"))) {
        Reader::Fail();
    }
    cmd.chapterName = r.Name();
    // The closing semicolon is optional, so the answer is ignored.
    r.Char(u';');
    if (!r.AtEnd()) {
        Reader::Fail();
    }
    return cmd;
}

// Marks inside quotes and comments do not count: a = ? AND b = '?' gives 1.
int CountParameterMarks(const QString& sql) {
    int count = 0;
    QChar quote;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == u'\\' && quote != u'`') {
                ++i;
            } else if (c == quote) {
                quote = QChar();
            }
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`') {
            quote = c;
        } else if (c == u'-' && i + 1 < sql.size() && sql[i + 1] == u'-') {
            // Stops on the line break, which the outer loop then steps over.
            while (i < sql.size() && sql[i] != u'\n') {
                ++i;
            }
        } else if (c == u'#') {
            while (i < sql.size() && sql[i] != u'\n') {
                ++i;
            }
        } else if (c == u'/' && i + 1 < sql.size() && sql[i + 1] == u'*') {
            const int end = sql.indexOf(QLatin1String("*/"), i + 2);
            // Lands on the closing slash; an unterminated comment ends the scan.
            i = end < 0 ? sql.size() : end + 1;
        } else if (c == u'?') {
            ++count;
        }
    }
    return count;
}

}  // namespace ado
