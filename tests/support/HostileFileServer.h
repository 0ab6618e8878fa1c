// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <Ice/Communicator.h>
#include <IcePatch2/FileServer.h>

#include <QByteArray>
#include <QMap>
#include <QString>

#include <string>
#include <vector>

namespace Launcher::Testing {

// One entry of a file server's list, as it goes over the wire.
struct ListedEntry {
    std::string path;
    Ice::ByteSeq checksum;
    Ice::Long size = 0; // -1: a directory; otherwise the length of the compressed data
    bool executable = false;
};

// The checksums a patch client trusts, made the way IcePatch2 makes them.
Ice::ByteSeq sha1(const QByteArray& bytes);
ListedEntry directoryEntry(const std::string& path);
// A file entry whose checksum and size describe `content` truthfully.
ListedEntry fileEntry(const std::string& path, const QByteArray& content, bool executable = false);
// A single bzip2 stream, as icepatch2calc writes it.
QByteArray bzip2(const QByteArray& content);

// How the server answers requests for one file's bytes.
enum class Transfer {
    Honest, // the compressed bytes, padded with zeros up to what was asked, like icepatch2server
    Truncated, // the first half of the bytes, then nothing more, never padded
    Empty, // an empty reply to every request
    Never, // no reply at all: the request stays open until the server goes away
};

// A file server of the test's own, in this process, on a free loopback port:
// it serves whatever list and bytes a case gives it, truthful or not. Requests
// are dispatched by several threads, so a stalled one does not hold up others,
// and going away answers every request it is still sitting on.
class HostileFileServer {
public:
    HostileFileServer();
    ~HostileFileServer();
    HostileFileServer(const HostileFileServer&) = delete;
    HostileFileServer& operator=(const HostileFileServer&) = delete;

    // "tcp -h 127.0.0.1 -p <port>"
    QString endpoint() const;

    // Lists the files (relative path -> content) with every directory above
    // them and the root entry ".", and serves their compressed bytes.
    // Replaces the list and the bytes served before.
    void publish(const QMap<QString, QByteArray>& files);
    // The list as it is now.
    std::vector<ListedEntry> entries() const;
    // Adds entries to the list as they are; serveBytes gives the bytes served
    // for a path, listed or not.
    void addEntries(std::vector<ListedEntry> entries);
    void serveBytes(const std::string& path, const QByteArray& bytes);
    // Drops every entry at this path from the list.
    void removeEntries(const std::string& path);
    // From now on the list's entries are answered from `later`, while the
    // checksums still describe the list as it is.
    void listLater(const std::vector<ListedEntry>& later);
    void setTransfer(const std::string& path, Transfer transfer);

    // How many requests for file bytes arrived.
    int byteRequests() const;
    // The bytes of listed files served so far (padding not counted).
    qint64 bytesServed() const;
    // Requests for the path's bytes from `position` on fail, as a server
    // that lost the file would answer; a negative position serves them all.
    void refuseFrom(const std::string& path, qint64 position);

    class Servant;

private:
    Ice::CommunicatorPtr _communicator;
    IceInternal::Handle<Servant> _servant;
    int _port = 0;
};

} // namespace Launcher::Testing
