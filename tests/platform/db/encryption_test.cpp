/*
 * Runs the program on an encrypted database, from its making by the separate tool to saving,
 * drawing and clearing. The fixture hands one password to the tool, to the program and to the
 * test's own connection. The test then reads the raw file to see that names can't be found in it,
 * and that a wrong password is refused without changing a byte.
 */
#include <QCoreApplication>
#include <QProcess>

#include "platform/db/connect_string.h"
#include "support/site.h"

namespace pavex {
namespace {

// Reads the file past the database layer; one that can't be opened reads as empty.
QByteArray content_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// A site whose database the delivered tool has made with a password from its installation file.
class Encrypted : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        // The semicolon and the brace have a meaning in a connect string, so this password works
        // only if it is quoted properly.
        installation.database_password = "口令 a;b}'c";
        const QString tools = root.filePath("tools");
        ASSERT_TRUE(QDir().mkpath(tools));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/pavex-mkdb", tools + "/pavex-mkdb"));
        QFile ini(tools + "/installation.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(("database_password = " + installation.database_password + "\n").toUtf8());
        // Closing writes out the buffered line, which must be on the disk before the tool starts.
        ini.close();

        folder = root.filePath("site");
        QProcess mkdb;
        mkdb.start(tools + "/pavex-mkdb", {folder});
        ASSERT_TRUE(mkdb.waitForFinished());
        ASSERT_EQ(mkdb.exitCode(), 0) << mkdb.readAllStandardError().toStdString();

        other.disconnect();
        ASSERT_TRUE(other.connect("PWD=" + quote_connect_value(installation.database_password) +
                                  ";DBQ=" + quote_connect_value(folder + "/pavex.mdb")));
    }
};

TEST_F(Encrypted, TheWholeRoadWorksNoNameCanBeReadAndAWrongPasswordIsRefused) {
    prepare({2}, 3);
    start();
    click_cell("dw_2", 1, 1);
    type("李䶮\t");
    click("pb_5");
    draw(1);
    EXPECT_EQ(query("select xm1, (select max(kc1) from t_pavex) from t_pavex where xh = 1"), "李䶮,2");
    choose("ddlb_3", 0);
    click_with_password("pb_15");
    EXPECT_EQ(said(), "保存成功!|清除成功!");
    EXPECT_EQ(query("select max(kc1) from t_pavex"), "-1");

    const QString path = folder + "/pavex.mdb";
    const QByteArray bytes = content_of(path);
    // A plain SQLite file begins with "SQLite format", so its absence shows that the header is
    // encrypted too.
    for (const char* text : {"李䶮", "甲2", "乙3", "考点名称", "SQLite format"}) {
        EXPECT_FALSE(bytes.contains(text)) << text;
    }
    // The first differs from the right password by one trailing space, so trimming would let it
    // in.
    for (const char* password : {"口令 a;b}'c ", "口令", ""}) {
        installation.database_password = password;
        start();
        EXPECT_EQ(said(), "无法连接数据库，系统无法运行！");
        EXPECT_EQ(content_of(path), bytes);
    }
}

}  // namespace
}  // namespace pavex
