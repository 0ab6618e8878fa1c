#include "launcher/patch/ServedFile.h"

#include "launcher/trust/ReleaseRefused.h"

#include <bzlib.h>

#include <algorithm>
#include <vector>

namespace Launcher {

namespace {

constexpr int firstRequest = 16 * 1024;
// Well below Ice's default limit of 1 MiB for a reply.
constexpr int largestRequest = 512 * 1024;

class Decompression {
public:
    explicit Decompression(QString path) : _path(std::move(path))
    {
        if (BZ2_bzDecompressInit(&_stream, 0, 0) != BZ_OK)
            throw ReleaseRefused(QStringLiteral("cannot decompress %1: out of memory").arg(_path));
    }
    ~Decompression() { BZ2_bzDecompressEnd(&_stream); }
    Decompression(const Decompression&) = delete;
    Decompression& operator=(const Decompression&) = delete;

    // Feeds compressed bytes; true once the stream has ended (what follows it
    // is the server's padding).
    bool feed(const Ice::ByteSeq& bytes, QByteArray& content, qsizetype limit)
    {
        // bzip2 takes non-const pointers but does not write through next_in.
        _stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        _stream.avail_in = unsigned(bytes.size());
        do {
            _stream.next_out = _buffer.data();
            _stream.avail_out = unsigned(_buffer.size());
            const int result = BZ2_bzDecompress(&_stream);
            content.append(_buffer.data(), qsizetype(_buffer.size() - _stream.avail_out));
            if (content.size() > limit)
                throw ReleaseRefused(
                    QStringLiteral("%1 on the patch server is larger than %2 bytes").arg(_path).arg(limit));
            if (result == BZ_STREAM_END)
                return true;
            if (result != BZ_OK)
                throw ReleaseRefused(
                    QStringLiteral("%1 on the patch server is damaged (bzip2 error %2)").arg(_path).arg(result));
        } while (_stream.avail_in > 0 || _stream.avail_out == 0);
        return false;
    }

private:
    QString _path;
    bz_stream _stream{};
    std::vector<char> _buffer = std::vector<char>(std::size_t(64) * 1024);
};

} // namespace

QByteArray fetchServedFile(const IcePatch2::FileServerPrx& server, const std::string& path, qsizetype limit)
{
    const QString name = QString::fromStdString(path);
    Decompression decompression(name);
    QByteArray content;
    // A stream that has not ended after this many compressed bytes is no
    // compressed copy of a file within the limit (bzip2 adds little even to
    // data it cannot shrink).
    const qint64 compressedLimit = qint64(limit) + qint64(limit) / 4 + qint64(64) * 1024;
    Ice::Long position = 0;
    int request = firstRequest;
    for (;;) {
        if (position >= compressedLimit)
            throw ReleaseRefused(QStringLiteral("%1 on the patch server is larger than %2 bytes").arg(name).arg(limit));
        const Ice::ByteSeq bytes = server->getLargeFileCompressed(path, position, request);
        if (bytes.empty())
            throw ReleaseRefused(QStringLiteral("the patch server sent nothing of %1").arg(name));
        if (decompression.feed(bytes, content, limit))
            return content;
        position += Ice::Long(bytes.size());
        request = std::min(request * 2, largestRequest);
    }
}

} // namespace Launcher
