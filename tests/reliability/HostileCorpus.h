#pragma once
// Hostile input, generated from families: quotes, comment markers, ';',
// backslashes, '%'/'_', NUL and control characters, 64 KB texts, invalid
// UTF-8 and lone surrogates, right-to-left and combining characters, and every
// serial-number pattern with one character off. Deterministic; no duplicates.

#include <QString>
#include <vector>

namespace reliability {

struct HostileInput {
    QString family;
    QString text;
};

std::vector<HostileInput> HostileCorpus();

// One valid example per serial-number pattern, in the patterns' order.
std::vector<QString> PatternExamples();

// Printable form for messages: control characters and non-ASCII as \uXXXX,
// long texts shortened.
QString Printable(const QString& text);

}  // namespace reliability
