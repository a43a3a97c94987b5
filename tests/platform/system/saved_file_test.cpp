#include "platform/system/saved_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <ostream>
#include <vector>

#include "support/faulty_calls.h"

namespace pavex {
namespace {

const QByteArray older = "the older file";
const QByteArray newer = "the new file";

/// Saves the new text at the path; empty, or why it failed.
QString save(const QString& path) {
    SavedFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(newer) != newer.size()) return file.errorString();
    const auto committed = file.commit();
    return committed ? QString() : committed.error();
}

void write(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size()) << path.toStdString();
}

/// What stands below a folder, by path from it: each file's text, and each link's own text after "-> ".
QStringList tree(const QDir& folder) {
    QStringList entries;
    QDirIterator each(folder.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (each.hasNext()) {
        const QFileInfo entry = each.nextFileInfo();
        const QString name = folder.relativeFilePath(entry.filePath());
        if (entry.isSymLink()) {
            QByteArray text(4096, '\0');
            const ssize_t length =
                ::readlink(QFile::encodeName(entry.filePath()).constData(), text.data(), text.size());
            entries << name + " -> " + text.left(length);
        } else if (entry.isFile()) {
            QFile file(entry.filePath());
            entries << name + ": " + (file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable");
        } else {
            entries << name + '/';
        }
    }
    entries.sort();
    return entries;
}

/// A save through links, of which the system's own reading decides what file is written.
struct ThroughLinks {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  ///< where each stands, and its text
    const char* saved;                                       ///< the path that the operator chose
    const char* written;  ///< the file that then holds the new text; nullptr where the save is refused
    int error = 0;
};

void PrintTo(const ThroughLinks& links, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << links.name;
}

class SavedThroughLinks : public testing::TestWithParam<ThroughLinks> {};

// home/Desktop stands for real/Desktop, as a desktop moved to another disk does.
TEST_P(SavedThroughLinks, WritesTheFileThatTheSystemReachesAndNothingElse) {
    const ThroughLinks& links = GetParam();
    const QTemporaryDir root;
    const QDir at(root.path());
    for (const char* folder : {"real/Desktop", "real/Documents", "home/Documents"}) ASSERT_TRUE(at.mkpath(folder));
    write(at.filePath("real/Documents/sheet.pdf"), older);
    write(at.filePath("home/Documents/sheet.pdf"), older);
    for (const auto& [link, text] : links.links) {
        ASSERT_EQ(::symlink(text, QFile::encodeName(at.filePath(link)).constData()), 0) << link;
    }
    QStringList expected = tree(at);

    const QString told = save(at.filePath(links.saved));
    if (links.written) {
        EXPECT_EQ(told, "");
        expected.removeOne(links.written + (": " + older));
        expected << links.written + (": " + newer);
        expected.sort();
    } else {
        EXPECT_EQ(told, qt_error_string(links.error));
    }
    EXPECT_EQ(tree(at), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Links, SavedThroughLinks,
    testing::Values(
        ThroughLinks{"relative_link_in_a_linked_folder",
                     {{"home/Desktop", "../real/Desktop"}, {"real/Desktop/sheet.pdf", "../Documents/sheet.pdf"}},
                     "home/Desktop/sheet.pdf",
                     "real/Documents/sheet.pdf"},
        ThroughLinks{"link_that_leads_nowhere_yet",
                     {{"home/Desktop", "../real/Desktop"}, {"real/Desktop/new.pdf", "../Documents/new.pdf"}},
                     "home/Desktop/new.pdf",
                     "real/Documents/new.pdf"},
        ThroughLinks{"chain_of_links",
                     {{"home/Desktop", "../real/Desktop"},
                      {"home/a.pdf", "Desktop/b.pdf"},
                      {"real/Desktop/b.pdf", "../Documents/sheet.pdf"}},
                     "home/a.pdf",
                     "real/Documents/sheet.pdf"},
        ThroughLinks{
            "links_in_a_loop", {{"home/a.pdf", "b.pdf"}, {"home/b.pdf", "a.pdf"}}, "home/a.pdf", nullptr, ELOOP},
        ThroughLinks{
            "link_into_a_missing_folder", {{"home/c.pdf", "../nowhere/c.pdf"}}, "home/c.pdf", nullptr, ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SavedFile, OutOfDescriptorsTellsTheSystemsReason) {
    const QTemporaryDir root;
    const QString path = QDir(root.path()).filePath("results.csv");
    write(path, older);
    // The check of the written file's close takes a descriptor of its own, which is the one too many.
    FaultyCalls::arm(FaultyCalls::Call::Duplicate, EMFILE, root.path());
    EXPECT_EQ(save(path), qt_error_string(EMFILE));
    EXPECT_GE(FaultyCalls::disarm(), 1);
    EXPECT_EQ(tree(QDir(root.path())), QStringList{"results.csv: " + older});
}

constexpr uid_t nobody = 65534;
// Groups given to the test's user for the test alone: no group of the machine is made or changed.
constexpr gid_t a_group_of_the_user = 64401;
constexpr gid_t a_group_of_others = 64402;

/// Who saves, in what folder, over what file.
struct SavedBy {
    const char* name;
    bool by_nobody;      ///< a user other than root, whose own group is nobody's and who is in a_group_of_the_user
    mode_t folder_mode;  ///< of a folder of root's where the older file is missing, else of one of the user's own
    gid_t older_group;   ///< of an older file of the user's, of mode 0640; 0 for none
    gid_t new_group;
};

void PrintTo(const SavedBy& saved, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << saved.name;
}

/// Runs the work as the user nobody, in a process of its own that is in one more group; whether it succeeded.
bool as_nobody(const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        const bool is_nobody = ::setgroups(1, &a_group_of_the_user) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
                               ::setresuid(nobody, nobody, nobody) == 0;
        ::_exit(is_nobody && work() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SavedByAUser : public testing::TestWithParam<SavedBy> {};

TEST_P(SavedByAUser, SavesWhereTheSystemLetsAndKeepsTheOlderFilesGroupWhereItMay) {
    const SavedBy& saved = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "saving as another user, and in groups of the test's own, needs root";
    QTemporaryDir root;
    // Only to be passed through by the other user.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0711), 0);
    const QString folder = QDir(root.path()).filePath("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = QDir(folder).filePath("sheet.pdf");
    const uid_t owner = saved.by_nobody ? nobody : 0;
    if (saved.older_group != 0) {
        write(path, older);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, saved.older_group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), owner, owner), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), saved.folder_mode), 0);

    if (saved.by_nobody) {
        EXPECT_TRUE(as_nobody([&] {
            const QString told = save(path);
            if (!told.isEmpty()) std::fprintf(stderr, "told: %s\n", qPrintable(told));
            return told.isEmpty();
        }));
    } else {
        EXPECT_EQ(save(path), "");
    }
    EXPECT_EQ(tree(QDir(folder)), QStringList{"sheet.pdf: " + newer});
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &written), 0);
    EXPECT_EQ(written.st_uid, owner);
    EXPECT_EQ(written.st_gid, saved.new_group);
    if (saved.older_group != 0) {
        EXPECT_EQ(written.st_mode & 07777, 0640);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Users, SavedByAUser,
    testing::Values(SavedBy{"new_file_in_a_drop_folder", true, 0733, 0, nobody},
                    SavedBy{"over_a_file_of_a_group_of_the_user", true, 0755, a_group_of_the_user, a_group_of_the_user},
                    SavedBy{"over_a_file_of_a_group_the_user_is_not_in", true, 0755, a_group_of_others, nobody},
                    SavedBy{"by_root_over_a_file_of_any_group", false, 0755, a_group_of_others, a_group_of_others}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pavex
