/*
 * Reads the settings in two layers: the delivered file from the program's Qt resources, then the
 * folder's own file if it exists. Both pass through the same parser, which replaces only the
 * settings that a line names, so the second file may hold just one of them.
 */
#include "installation/installation.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include "platform/base/value.h"

namespace pavex {
namespace {

// Not QSettings: it gives commas, semicolons, quotes and backslashes a meaning, and a password may hold any of them.
Result<Installation, QString> overlay(Installation settings, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "无法读取" + path + "，请检查文件的权限。";

    QTextStream lines(&file);
    for (int number = 1; !lines.atEnd(); ++number) {
        const QString line = lines.readLine().trimmed();
        if (line.isEmpty() || QStringLiteral("#;[").contains(line.front())) continue;
        // A line without "=" gets an empty key and so ends in the error below, as does a lock
        // password that is too long.
        const QString key = line.contains('=') ? line.section('=', 0, 0).trimmed() : QString();
        // Only the first "=" separates: "database_password=a=b" yields "a=b".
        const QString value = line.section('=', 1).trimmed();
        if (key == "database_password") {
            settings.database_password = value;
        } else if (key == "initial_lock_password" && character_count(value) <= longest_lock_password) {
            settings.initial_lock_password = value;
        } else {
            return path + QString("的第%1行有误，请修改。").arg(number);
        }
    }
    return settings;
}

}  // namespace

Result<Installation, QString> read_installation(const QString& folder) {
    auto delivered = overlay({}, ":/installation/delivered.ini");
    const QString path = QDir(folder).filePath("installation.ini");
    return delivered && QFile::exists(path) ? overlay(*delivered, path) : delivered;
}

}  // namespace pavex
