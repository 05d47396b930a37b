#pragma once
// A case's name as GoogleTest takes it for a parameterised test: letters and
// digits kept, everything else an underscore.

#include <QString>

#include <string>

inline std::string TestName(const char* name) {
    QString text = QString::fromUtf8(name);
    for (QChar& ch : text) {
        if (!ch.isLetterOrNumber()) {
            ch = u'_';
        }
    }
    return text.toStdString();
}
