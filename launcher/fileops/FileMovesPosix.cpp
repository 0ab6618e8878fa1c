#include "launcher/fileops/FileMoves.h"

#include "launcher/fileops/FileError.h"
#include "launcher/fileops/ReadOnlyFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Launcher {

namespace {

constexpr std::size_t copyBlockSize = std::size_t(1024) * 1024;

// The temporary file of a copy in progress: removed unless it was renamed into
// place.
class PendingCopy {
public:
    PendingCopy(const QString& to, const QString& where) : _to(to), _where(where)
    {
        _name = QFile::encodeName(to) + ".XXXXXX";
        _descriptor = ::mkostemp(_name.data(), O_CLOEXEC);
        if (_descriptor < 0)
            throw fileError(QStringLiteral("create a temporary copy of"), _to, errno, _where);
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
