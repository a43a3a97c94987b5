#include "platform/system/system_reasons.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <cerrno>

namespace pavex {
namespace {

TEST(SystemReasons, EveryReasonThatASaveMeetsIsToldInChineseAndSaysWhatToDo) {
    const int errors[] = {no_plain_file, foreign_link, EROFS,  EFBIG,   ELOOP,   EIO,    EACCES,
                          EPERM,         ENOSPC,       EDQUOT, ENOENT,  ENOTDIR, EISDIR, ENAMETOOLONG,
                          EMFILE,        ENFILE,       EBUSY,  ETXTBSY, EXDEV,   ENOMEM};
    QSet<QString> reasons;
    for (const int error : errors) {
        const QString reason = reason_for(error);
        SCOPED_TRACE(reason.toStdString());
        EXPECT_NE(reason, qt_error_string(error));
        // Chinese throughout, and a sentence that ends with what to do.
        EXPECT_FALSE(reason.contains(QRegularExpression("[A-Za-z]{3}")));
        EXPECT_TRUE(reason.contains(u'请'));
        EXPECT_TRUE(reason.endsWith(u'。'));
        reasons << reason;
    }
    EXPECT_EQ(reasons.size(), std::ssize(errors));
    // A reason that no save is expected to meet is the system's own.
    EXPECT_EQ(reason_for(EDOM), qt_error_string(EDOM));
}

}  // namespace
}  // namespace pavex
