// SPDX-License-Identifier: GPL-2.0-only
#include "DeltaTool.h"

#include "AtomicFiles.h"
#include "ExternalTool.h"
#include "PublishError.h"
#include "SystemLibraries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace Publish {

namespace {

// xdelta and its libraries are a few hundred kilobytes; anything far larger is
// not what was meant.
constexpr qint64 fileLimit = qint64(64) << 20;

// The soname is the name the dynamic linker looks up and so the name the release must use; the
// path is where it found the file on this machine.
struct Library {
    QString soname;
    QString path;
};

// What the dynamic linker loads for the program, as ldd reports it:
// "libxdelta.so.2 => /lib/x86_64-linux-gnu/libxdelta.so.2 (0x...)". An empty
// list for a program linked statically.
std::vector<Library> loadedLibraries(const QString& program)
{
    // Exit code 1 is let through because ldd also ends that way for a statically linked program;
    // the text of its answer then tells that case from a real failure. The text can be matched
    // because askTool runs ldd in the C locale.
    const ToolAnswer answer = askTool(findTool(QStringLiteral("ldd"), QStringLiteral("libc-bin")), {program}, {0, 1});
    const QString output = QString::fromLocal8Bit(answer.output);
    if (answer.exitCode != 0) {
        if (output.contains(QLatin1String("not a dynamic executable")))
            return {};
        throw PublishError(QStringLiteral("ldd cannot list the libraries of %1").arg(program));
    }
    // Lines without an arrow, such as those for the kernel's vdso and the dynamic linker itself,
    // match neither pattern and are left out. For the example above, the captures are
    // "libxdelta.so.2" and "/lib/x86_64-linux-gnu/libxdelta.so.2".
    static const QRegularExpression found(QStringLiteral("^\\s*(\\S+) => (.+) \\(0x[0-9a-fA-F]+\\)$"));
    static const QRegularExpression missing(QStringLiteral("^\\s*(\\S+) => not found"));
    std::vector<Library> libraries;
    for (const QString& line : output.split(u'\n')) {
        // A missing library has to stop the run here: its line has no address, so the other
        // pattern would pass over it and the release would lack it without a word.
        const QRegularExpressionMatch lost = missing.match(line);
        if (lost.hasMatch())
            throw PublishError(
                QStringLiteral("%1 needs %2, which the dynamic linker cannot find").arg(program, lost.captured(1)));
        const QRegularExpressionMatch match = found.match(line);
        if (match.hasMatch())
            libraries.push_back({match.captured(1), match.captured(2)});
    }
    return libraries;
}

QByteArray contentOf(const QString& path)
{
    return readSmallFile(path, fileLimit);
}

void writeStaged(const QString& path, const QByteArray& content)
{
    // A plain write is enough because the staging directory belongs to this run alone. The file is
    // closed on return, before patchelf or ldd opens it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw PublishError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

bool isElf(const QByteArray& content)
{
    // The literal is in two parts because a hexadecimal escape takes every hex digit that follows:
    // in one piece, the E would become part of the escape.
    return content.startsWith("\x7f"
                              "ELF");
}

QFileDevice::Permissions permissionsFor(const DeltaToolFile& file)
{
    // Qt's Owner flags stand for the owner's mode bits and its User flags for what the current
    // user may do, so both are named. On disk this comes to 0644 for a library and, with the
    // execute flags below, 0755 for the program.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (file.executable)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    return permissions;
}

} // namespace

// Works from the program's bytes to the finished files in steps that depend on each other: list
// the libraries, stage copies, set their RUNPATH, read them back, then ask ldd about the copy. Any
// failure throws before a DeltaTool is returned, and the staging directory is removed either way.
DeltaTool DeltaTool::prepare(const QString& program)
{
    const QFileInfo info(program);
    if (!info.exists())
        throw PublishError(QStringLiteral("the delta tool %1 does not exist").arg(program));
    if (!info.isFile())
        throw PublishError(QStringLiteral("the delta tool %1 is not a file").arg(program));
    const QByteArray programContent = contentOf(program);
    if (!isElf(programContent))
        throw PublishError(QStringLiteral("the delta tool %1 is not a Linux program (ELF); a launcher on Linux "
                                          "starts %2, the xdelta program, from the installation's top folder")
                               .arg(program, deltaToolName));

    DeltaTool tool;
    tool._program = QFileInfo(program).absoluteFilePath();
    const std::vector<Library> loaded = loadedLibraries(tool._program);
    // Taken from the full list, before system libraries are dropped: a program that needs nothing
    // but those still gets its RUNPATH. A static one skips patchelf altogether and is carried byte
    // for byte.
    const bool dynamic = !loaded.empty();

    // Copies made in a directory of their own and given their RUNPATH there;
    // nothing reaches the release folder before the release is sure to go on.
    QTemporaryDir staging;
    if (!staging.isValid())
        throw PublishError(QStringLiteral("cannot make a temporary directory: %1").arg(staging.errorString()));
    std::vector<DeltaToolFile> files{{deltaToolName, programContent, true, info.lastModified()}};
    for (const Library& library : loaded) {
        if (!isSystemLibrary(library.soname))
            files.push_back({library.soname, contentOf(library.path), false, QFileInfo(library.path).lastModified()});
    }
    for (const DeltaToolFile& file : files)
        writeStaged(staging.filePath(file.name), file.content);
    if (dynamic) {
        const QString patchelf = findTool(QStringLiteral("patchelf"), QStringLiteral("patchelf"));
        // The libraries need the RUNPATH as well as the program, since the dynamic linker applies
        // it just to the direct dependencies of the file that holds it. A carried library that
        // needs another carried one would otherwise not find it.
        for (DeltaToolFile& file : files) {
            runTool(patchelf, {QStringLiteral("--set-rpath"), QStringLiteral("$ORIGIN"), staging.filePath(file.name)});
            // patchelf rewrites the staged file, so the content is read back; checkFolder and
            // placeInto must work with the patched bytes, not the originals.
            file.content = contentOf(staging.filePath(file.name));
        }
        // The copy must find every library it carries beside itself.
        const QString stagingPath = QDir(staging.path()).canonicalPath();
        for (const Library& library : loadedLibraries(staging.filePath(deltaToolName))) {
            const bool carried = std::any_of(files.begin(), files.end(),
                                             [&](const DeltaToolFile& file) { return file.name == library.soname; });
            // System libraries are expected to come from elsewhere and are not compared. Both
            // sides are canonical paths, so a temporary directory reached through a symbolic link
            // does not look like a different place.
            if (carried && QFileInfo(library.path).canonicalFilePath() != stagingPath + u'/' + library.soname)
                throw PublishError(QStringLiteral("the copy of %1 does not load %2 from beside itself but from %3")
                                       .arg(program, library.soname, library.path));
        }
    }
    tool._files = std::move(files);
    return tool;
}

QStringList DeltaTool::names() const
{
    QStringList names;
    for (const DeltaToolFile& file : _files)
        names << file.name;
    return names;
}

void DeltaTool::checkFolder(const QString& folder) const
{
    for (const DeltaToolFile& file : _files) {
        const QString path = QDir(folder).filePath(file.name);
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one, so isSymLink() is asked too;
        // otherwise such a link would pass as a free name.
        if (!info.exists() && !info.isSymLink())
            continue;
        // The order matters: the content is read last, once the path is known to be a regular
        // file. A link is refused even if its target has the right content.
        if (info.isSymLink() || !info.isFile() || contentOf(path) != file.content)
            throw PublishError(QStringLiteral("the release folder already holds %1, which is not the delta tool's "
                                              "file made from %2; remove %3 from the release folder, or name "
                                              "the delta tool it carries with --delta-tool")
                                   .arg(path, _program, names().join(QStringLiteral(", "))));
    }
}

// Expects checkFolder to have passed for the same folder: a file already present is taken to have
// the right content and keeps its date, though missing permissions are still added.
void DeltaTool::placeInto(const QString& folder) const
{
    for (const DeltaToolFile& file : _files) {
        const QString path = QDir(folder).filePath(file.name);
        if (!QFileInfo::exists(path)) {
            writeAtomically(path, file.content);
            // Dated as a copy keeps its original's date, and so not within the
            // second of the release: its compressed copy need not wait for
            // the next one (see compressFiles).
            QFile written(path);
            // ReadWrite keeps the content just written, where WriteOnly alone would truncate it.
            // The date is set through the open file because setFileTime needs one.
            if (!written.open(QIODevice::ReadWrite)
                || !written.setFileTime(file.modified, QFileDevice::FileModificationTime))
                throw PublishError(QStringLiteral("cannot date %1: %2").arg(path, written.errorString()));
        }
        // A manifest records the owner's execute bit, and an installation gets
        // the file as the manifest says.
        if ((QFile::permissions(path) & permissionsFor(file)) != permissionsFor(file)
            && !QFile::setPermissions(path, QFile::permissions(path) | permissionsFor(file)))
            throw PublishError(QStringLiteral("cannot set the permissions of %1").arg(path));
    }
}

} // namespace Publish
