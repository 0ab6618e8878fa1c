#include "launcher/fileops/FileMoves.h"

#include "launcher/fileops/FileError.h"
#include "launcher/fileops/ReadOnlyFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Launcher {

namespace {

constexpr std::size_t copyBlockSize = std::size_t(1024) * 1024;

// What a temporary copy's name ends with: this marker, then mkostemp's six
// random characters.
constexpr char copyMarker[] = ".tavren-copy-";
constexpr std::size_t randomPartLength = 6;

bool isLeftoverCopyName(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::size_t markerLength = sizeof copyMarker - 1;
    if (length <= markerLength + randomPartLength)
        return false;
    const char* randomPart = name + length - randomPartLength;
    if (std::strncmp(randomPart - markerLength, copyMarker, markerLength) != 0)
        return false;
    for (const char* c = randomPart; *c != '\0'; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

// The temporary file of a copy in progress: removed unless it was renamed into
// place. It is locked while it is being written, so that the clean-up of
// another launcher in the same installation leaves it alone.
class PendingCopy {
public:
    PendingCopy(const QString& to, const QString& where) : _to(to), _where(where)
    {
        _name = QFile::encodeName(to) + copyMarker + QByteArray(randomPartLength, 'X');
        _descriptor = ::mkostemp(_name.data(), O_CLOEXEC);
        if (_descriptor < 0)
            throw fileError(QStringLiteral("create a temporary copy of"), _to, errno, _where);
        if (::flock(_descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(_descriptor);
            _descriptor = -1;
            ::unlink(_name.constData());
            throw fileError(QStringLiteral("create a temporary copy of"), _to, error, _where);
        }
    }

    ~PendingCopy()
    {
        if (_descriptor >= 0)
            ::close(_descriptor);
        if (!_renamed)
            ::unlink(_name.constData());
    }

    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;

    void setPermissions(unsigned permissions)
    {
        if (::fchmod(_descriptor, mode_t(permissions)) != 0)
            throw fileError(QStringLiteral("set the permissions of"), _to, errno, _where);
    }

    void write(const char* data, std::size_t length)
    {
        while (length > 0) {
            const ssize_t count = ::write(_descriptor, data, length);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                throw fileError(QStringLiteral("write"), _to, errno, _where);
            }
            data += count;
            length -= std::size_t(count);
        }
    }

    // Makes the copy durable and gives it its final name.
    void commit()
    {
        if (::fsync(_descriptor) != 0)
            throw fileError(QStringLiteral("write"), _to, errno, _where);
        const int descriptor = _descriptor;
        _descriptor = -1;
        if (::close(descriptor) != 0)
            throw fileError(QStringLiteral("write"), _to, errno, _where);
        if (::rename(_name.constData(), QFile::encodeName(_to).constData()) != 0)
            throw fileError(QStringLiteral("replace"), _to, errno, _where);
        _renamed = true;
    }

private:
    QString _to;
    QString _where;
    QByteArray _name;
    int _descriptor = -1;
    bool _renamed = false;
};

// Opens a directory one name at a time, following no symbolic link: a link in
// the installation (a plugin folder) may lead anywhere. -1 when it cannot.
int openDirectoryWithoutLinks(const QByteArray& path)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int current = ::open(path.startsWith('/') ? "/" : ".", flags);
    for (const QByteArray& name : path.split('/')) {
        if (current < 0 || name.isEmpty() || name == ".")
            continue;
        const int next = ::openat(current, name.constData(), flags);
        ::close(current);
        current = next;
    }
    return current;
}

// Closes the last reference to a file that has lost its name; the file system
// frees its blocks there.
void closeInBackground(int descriptor)
{
    try {
        std::thread([descriptor] { ::close(descriptor); }).detach();
    } catch (const std::system_error&) {
        ::close(descriptor);
    }
}

} // namespace

bool nameTaken(const QString& name)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(name).constData(), &status) == 0;
}

void moveWithoutReplacing(const QString& from, const QString& to, const QString& where)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw fileError(QStringLiteral("move"), from, errno, where);

    // File systems without the no-replace rename still refuse to link onto an
    // existing name, so link and unlink keep the same promise.
    if (::link(source.constData(), target.constData()) != 0)
        throw fileError(QStringLiteral("move"), from, errno, where);
    if (::unlink(source.constData()) != 0) {
        const int error = errno;
        // Undoing the link is all that is left to try; should it fail too, both
        // names still lead to the same intact file.
        ::unlink(target.constData());
        throw fileError(QStringLiteral("move"), from, error, where);
    }
}

void copyReplacing(const QString& from, const QString& to, const QString& where)
{
    ReadOnlyFile source(from, where);
    source.adviseSequential();
    PendingCopy copy(to, where);
    copy.setPermissions(source.permissions());
    const std::unique_ptr<char[]> block(new char[copyBlockSize]);
    for (;;) {
        const std::size_t count = source.read(block.get(), copyBlockSize);
        copy.write(block.get(), count);
        if (count < copyBlockSize)
            break;
    }
    copy.commit();
}

void removeLeftoverCopies(const QString& directory)
{
    const int directoryDescriptor = openDirectoryWithoutLinks(QFile::encodeName(directory));
    if (directoryDescriptor < 0)
        return;
    DIR* entries = ::fdopendir(directoryDescriptor);
    if (entries == nullptr) {
        ::close(directoryDescriptor);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(entries))
        if (isLeftoverCopyName(entry->d_name))
            leftovers.emplace_back(entry->d_name);

    for (const std::string& name : leftovers) {
        // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO under such a name is not
        // ours, and must neither be followed nor block the run.
        const int file = ::openat(directoryDescriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0)
            continue;
        struct stat status {};
        // The lock is free only when the copy that wrote the file has ended.
        if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) && ::flock(file, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(directoryDescriptor, name.c_str(), 0);
        ::close(file);
    }
    ::closedir(entries);
}

void replaceFreeingInBackground(const QString& from, const QString& to, const QString& where)
{
    const QByteArray target = QFile::encodeName(to);
    // A reference that only holds the file about to be replaced; nothing is read
    // through it. When the name is absent there is nothing to hold, and the
    // rename goes ahead alone.
    const int replaced = ::open(target.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (::rename(QFile::encodeName(from).constData(), target.constData()) != 0) {
        const int error = errno;
        if (replaced >= 0)
            ::close(replaced);
        throw fileError(QStringLiteral("replace"), to, error, where);
    }
    if (replaced >= 0)
        closeInBackground(replaced);
}

} // namespace Launcher
