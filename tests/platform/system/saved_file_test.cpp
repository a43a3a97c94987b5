#include "platform/system/saved_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/system/system_reasons.h"
#include "support/faulty_calls.h"

namespace pavex {
namespace {

const QByteArray older = "the older file";
const QByteArray newer = "the new file";

/// Saves the new text at the path; empty, or why it failed.
QString save(const QString& path, StickyLinks sticky_links = StickyLinks::AsTheSystem) {
    SavedFile file(path, sticky_links);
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
        EXPECT_EQ(told, reason_for(links.error));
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
    EXPECT_EQ(save(path), reason_for(EMFILE));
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

/// Something other than a plain file, which a save must leave as it is.
enum class Node { Pipe, Device, Socket, Folder };

struct AtTheName {
    Node node;
    bool through_link;  ///< the path names a link to it
};

std::string name_of(const AtTheName& at) {
    static const char* const nodes[] = {"pipe", "device", "socket", "folder"};
    return std::string(nodes[static_cast<int>(at.node)]) + (at.through_link ? "_through_a_link" : "");
}

void PrintTo(const AtTheName& at, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << name_of(at);
}

/// Makes the node at the path; whether it could.
bool make(Node node, const QByteArray& path) {
    switch (node) {
        case Node::Pipe: return ::mkfifo(path.constData(), 0666) == 0;
        // The system's /dev/null, made anew: a save by root that replaced it would leave the machine without one.
        case Node::Device: return ::mknod(path.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        case Node::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (path.size() >= qsizetype(sizeof address.sun_path)) return false;
            std::memcpy(address.sun_path, path.constData(), path.size());
            const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool is_bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::close(socket);
            return is_bound;
        }
        case Node::Folder: return ::mkdir(path.constData(), 0777) == 0;
    }
    return false;
}

class NoPlainFileAtTheName : public testing::TestWithParam<AtTheName> {};

TEST_P(NoPlainFileAtTheName, IsRefusedBeforeAnythingIsWrittenAndLeftAsItWas) {
    const AtTheName& at = GetParam();
    if (at.node == Node::Device && ::geteuid() != 0) GTEST_SKIP() << "making a device needs root";
    const QTemporaryDir root;
    const QDir folder(root.path());
    const QByteArray node = QFile::encodeName(folder.filePath("node"));
    ASSERT_TRUE(make(at.node, node)) << std::strerror(errno);
    if (at.through_link) {
        ASSERT_EQ(::symlink("node", QFile::encodeName(folder.filePath("sheet.pdf")).constData()), 0);
    }
    struct stat before {};
    ASSERT_EQ(::lstat(node.constData(), &before), 0);
    const QStringList entries = tree(folder);

    SavedFile file(folder.filePath(at.through_link ? "sheet.pdf" : "node"));
    EXPECT_FALSE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.errorString(), reason_for(at.node == Node::Folder ? EISDIR : no_plain_file));
    EXPECT_FALSE(file.commit());

    struct stat after {};
    ASSERT_EQ(::lstat(node.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(tree(folder), entries);
}

std::vector<AtTheName> nodes() {
    std::vector<AtTheName> all;
    for (const Node node : {Node::Pipe, Node::Device, Node::Socket, Node::Folder}) {
        for (const bool through_link : {false, true}) all.push_back({node, through_link});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Nodes, NoPlainFileAtTheName, testing::ValuesIn(nodes()),
                         [](const auto& info) { return name_of(info.param); });

/// The rights of an older file, and of the folder, with which a file is saved over it.
struct Rights {
    const char* name;
    const char* older_acl;       ///< given to the older file of mode 0644 by setfacl -m; nullptr for none
    const char* folder_default;  ///< the folder's default ACL, given by setfacl -d -m; nullptr for none
    bool is_refused;             ///< the file system refuses to set an attribute
    const char* new_acl;         ///< of the new file, as getfacl shows it; nullptr for the older file's
    mode_t new_mode;
};

void PrintTo(const Rights& rights, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << rights.name;
}

/// What the program answers; nothing where it fails.
std::optional<QString> run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished() || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString acl_of(const QString& path) {
    return run("getfacl", {"--omit-header", path}).value_or("no ACL could be read");
}

class SavedOverAFileWithAnAcl : public testing::TestWithParam<Rights> {};

TEST_P(SavedOverAFileWithAnAcl, KeepsItsAclAndAttributesOrGivesNoOneMore) {
    const Rights& rights = GetParam();
    const QTemporaryDir root;
    const QString path = QDir(root.path()).filePath("sheet.pdf");
    write(path, older);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    const QByteArray origin = "考场 3";
    if (::setxattr(QFile::encodeName(path).constData(), "user.origin", origin.constData(), origin.size(), 0) != 0) {
        GTEST_SKIP() << "the file system takes no attributes of the user's";
    }
    if (rights.older_acl && !run("setfacl", {"-m", rights.older_acl, path})) {
        GTEST_SKIP() << "setfacl is missing, or the file system takes no ACL";
    }
    if (rights.folder_default) {
        ASSERT_TRUE(run("setfacl", {"-d", "-m", rights.folder_default, root.path()}));
    }
    const QString older_acl = acl_of(path);

    // Each of the two attributes.
    for (int at = 1; rights.is_refused && at <= 2; ++at) {
        FaultyCalls::arm(FaultyCalls::Call::SetAttribute, EOPNOTSUPP, root.path(), at);
    }
    EXPECT_EQ(save(path), "");
    FaultyCalls::disarm();
    EXPECT_EQ(acl_of(path), rights.new_acl ? QString(rights.new_acl) : older_acl);
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, rights.new_mode);
    QByteArray kept(64, '\0');
    const ssize_t length = ::getxattr(QFile::encodeName(path).constData(), "user.origin", kept.data(), kept.size());
    EXPECT_EQ(length < 0 ? QByteArray() : kept.left(length), rights.is_refused ? QByteArray() : origin);
    EXPECT_EQ(tree(QDir(root.path())), QStringList{"sheet.pdf: " + newer});
}

constexpr const char* plain_0644 = "user::rw-\ngroup::r--\nother::r--\n\n";

// Under an ACL, the mode's rights of the group are the mask: 0664 for a file of 0644 whose named user may write.
INSTANTIATE_TEST_SUITE_P(
    Acls, SavedOverAFileWithAnAcl,
    testing::Values(Rights{"acl_kept", "u:daemon:rw", nullptr, false, nullptr, 0664},
                    Rights{"acl_refused_gives_the_group_no_more", "u:daemon:rw", nullptr, true, plain_0644, 0644},
                    Rights{"no_default_acl_over_a_file_without_one", nullptr, "u:daemon:rwx", false, plain_0644, 0644}),
    [](const auto& info) { return std::string(info.param.name); });

/// A save through a link in a sticky folder, and whether the link is followed.
struct StickyLink {
    const char* name;
    StickyLinks rule;
    mode_t folder_mode;  ///< of a folder of root's
    uid_t link_owner;
    bool by_nobody;
    bool is_followed;
};

void PrintTo(const StickyLink& link, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << link.name;
}

class SavedThroughAStickyFolder : public testing::TestWithParam<StickyLink> {};

TEST_P(SavedThroughAStickyFolder, FollowsOnlyTheLinksThatTheRuleLets) {
    const StickyLink& link = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root";
    QTemporaryDir root;
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0711), 0);
    const QDir at(root.path());
    ASSERT_TRUE(at.mkpath("shared") && at.mkpath("own"));
    ASSERT_EQ(::chmod(QFile::encodeName(at.filePath("shared")).constData(), link.folder_mode), 0);
    const QString target = at.filePath("own/sheet.pdf");
    write(target, older);
    for (const QString& path : {at.filePath("own"), target}) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
    }
    const QByteArray name = QFile::encodeName(at.filePath("shared/sheet.pdf"));
    ASSERT_EQ(::symlink("../own/sheet.pdf", name.constData()), 0);
    ASSERT_EQ(::lchown(name.constData(), link.link_owner, link.link_owner), 0);

    const QString told = link.is_followed ? "" : reason_for(foreign_link);
    const auto saves_as_told = [&] { return save(at.filePath("shared/sheet.pdf"), link.rule) == told; };
    EXPECT_TRUE(link.by_nobody ? as_nobody(saves_as_told) : saves_as_told());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), link.is_followed ? newer : older);
    EXPECT_TRUE(QFileInfo(at.filePath("shared/sheet.pdf")).isSymLink());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SavedThroughAStickyFolder,
    testing::Values(StickyLink{"another_users_link_is_refused", StickyLinks::Protected, 01777, nobody, false, false},
                    StickyLink{"followed_where_the_rule_is_off", StickyLinks::Followed, 01777, nobody, false, true},
                    StickyLink{"the_folder_owners_link_is_followed", StickyLinks::Protected, 01777, 0, true, true},
                    StickyLink{"the_users_own_link_is_followed", StickyLinks::Protected, 01777, nobody, true, true},
                    StickyLink{"a_folder_without_the_sticky_bit", StickyLinks::Protected, 0777, nobody, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SavedFile, ANewFileTakesItsNameAtOnceAndOnlyAnOlderOneIsRenamedOver) {
    const QTemporaryDir root;
    const QString path = QDir(root.path()).filePath("sheet.pdf");
    // Counted, not failed.
    FaultyCalls::arm(FaultyCalls::Call::Rename, 0, root.path());
    EXPECT_EQ(save(path), "");
    EXPECT_EQ(FaultyCalls::disarm(), 0);
    EXPECT_EQ(tree(QDir(root.path())), QStringList{"sheet.pdf: " + newer});

    write(path, older);
    FaultyCalls::arm(FaultyCalls::Call::Rename, 0, root.path());
    EXPECT_EQ(save(path), "");
    EXPECT_EQ(FaultyCalls::disarm(), 1);
    EXPECT_EQ(tree(QDir(root.path())), QStringList{"sheet.pdf: " + newer});
}

}  // namespace
}  // namespace pavex
