/*
 * Puts values into braces for a connect string and finds them again by scanning the pairs from the
 * front.
 */
#include "platform/db/connect_string.h"

namespace pavex {
namespace {

/// Takes one value, and the semicolon behind it, off the front of `rest`.
QString take_value(QStringView& rest) {
    QString value;
    bool in_braces = rest.startsWith(u'{');
    qsizetype at = in_braces ? 1 : 0;
    for (; at < rest.size() && (in_braces || rest[at] != u';'); ++at) {
        // `{a}}b};` yields `a}b`: the doubled brace adds one, the single one ends the quoting.
        if (!in_braces || rest[at] != u'}') {
            value += rest[at];
        } else if (rest.mid(at).startsWith(u"}}")) {
            value += rest[++at];
        } else {
            in_braces = false;
        }
    }
    rest = rest.mid(at + 1);
    return value;
}

}  // namespace

QString quote_connect_value(QString value) {
    return '{' + value.replace('}', "}}") + '}';
}

QString connect_value(const QString& connect_string, const QString& key) {
    QStringView rest = connect_string;
    while (rest.contains(u'=')) {
        const QStringView name = rest.first(rest.indexOf(u'='));
        rest = rest.mid(name.size() + 1);
        // Taken for other keys too, so that a `PWD=` inside a braced value is not read as a key.
        QString value = take_value(rest);
        if (name == key) return value;
    }
    return {};
}

}  // namespace pavex
