// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/ResumeRecord.h"

#include "launcher/installation/ContentAdmission.h"
#include "launcher/installation/InstallRoot.h"

#include <algorithm>
#include <sstream>

namespace Launcher {

namespace {

// Keeps a small text record beside a partly downloaded file and decides on a later run whether
// that download can go on. saveResumePoint writes the header and six named lines, and parse
// accepts them only in that order, so the two must change together. takeResumePoints holds each
// record against the current update list and the kept file; one that fails a check is deleted
// along with its kept file.
const std::string recordHeader = "tavren-resume 1";
constexpr std::uint64_t longestRecord = 4096;

// The path of another name for the same file in the same directory.
std::string sibling(const std::string& path, std::string (*name)(const std::string&))
{
    // Only the last component is renamed: for a/b/c the result is a/b/ followed by name("c"). A
    // path without a slash is renamed whole.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return name(path);
    return path.substr(0, slash + 1) + name(path.substr(slash + 1));
}

struct Record {
    std::string path;
    std::string checksum;
    std::int64_t size = -1;
    ResumePoint point;
};

// Returns false at the first line that is missing, misnamed or malformed; record may then be
// partly filled, so its fields count only after true. Text after the sixth line is not looked at.
bool parse(const std::string& text, Record& record)
{
    std::istringstream lines(text);
    std::string header;
    if (!std::getline(lines, header) || header != recordHeader)
        return false;
    std::string level;
    std::string key;
    for (const char* expected : {"path", "checksum", "size", "level", "bit", "decoded"}) {
        std::string line;
        if (!std::getline(lines, line))
            return false;
        const std::size_t space = line.find(' ');
        if (space == std::string::npos || line.compare(0, space, expected) != 0)
            return false;
        // Everything after the first space belongs to the value, so a path may itself contain
        // spaces.
        const std::string value = line.substr(space + 1);
        key = expected;
        try {
            std::size_t used = 0;
            if (key == "path")
                record.path = value;
            else if (key == "checksum")
                record.checksum = value;
            else if (key == "level")
                level = value;
            else if (key == "size")
                record.size = std::stoll(value, &used);
            else if (key == "bit")
                record.point.bit = std::stoull(value, &used);
            else
                record.point.decoded = std::stoull(value, &used);
            // stoll and stoull stop quietly at the first character that is no digit: "12x" gives
            // 12 with used at 2 of 3, and is refused here. Text without a number, or one out of
            // range, throws instead and ends in the catch.
            if ((key == "size" || key == "bit" || key == "decoded") && used != value.size())
                return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    // The level is the single digit from 1 to 9 that a bzip2 stream header carries.
    if (level.size() != 1 || level[0] < '1' || level[0] > '9')
        return false;
    record.point.level = level[0];
    return true;
}

} // namespace

std::string resumeRecordPath(const std::string& path)
{
    return sibling(path, &InstallRoot::resumeNameFor);
}

std::string partPathFor(const std::string& path)
{
    return sibling(path, &InstallRoot::partNameFor);
}

void saveResumePoint(const InstallRoot& root, const FileEntry& entry, const ResumePoint& point)
{
    std::ostringstream text;
    text << recordHeader << '\n'
         << "path " << entry.path << '\n'
         << "checksum " << checksumHex(entry.checksum) << '\n'
         << "size " << entry.size << '\n'
         << "level " << point.level << '\n'
         << "bit " << point.bit << '\n'
         << "decoded " << point.decoded << '\n';
    root.replaceFile(resumeRecordPath(entry.path), text.str());
}

void removeResumeState(const InstallRoot& root, const std::string& path) noexcept
{
    // The record first: a kept file without one is a leftover the next run
    // removes, a record without its file is found stale.
    try {
        root.removeFile(resumeRecordPath(path));
    } catch (const std::exception&) {}
    // A separate try, so that a record that could not be removed does not keep the part file from
    // being tried.
    try {
        root.removeFile(partPathFor(path));
    } catch (const std::exception&) {}
}

ResumePoints takeResumePoints(const InstallRoot& root, const std::vector<std::string>& records, const FileList& update,
                              const ContentAdmission* admission)
{
    ResumePoints points;
    for (const std::string& recordPath : records) {
        Record record;
        bool usable = false;
        try {
            usable = parse(root.readSmallFile(recordPath, longestRecord), record);
        } catch (const std::exception&) {}
        const auto entry =
            std::find_if(update.begin(), update.end(), [&](const FileEntry& e) { return e.path == record.path; });
        // The record must lie where its own path says, which refuses one copied to another name. A
        // bzip2 header takes 4 bytes, so no block starts before bit 32, and the byte to go on from
        // must lie inside the listed size: bit 8003 is in byte 1000, so the size must be at least
        // 1001.
        usable = usable && entry != update.end() && resumeRecordPath(record.path) == recordPath
            && record.checksum == checksumHex(entry->checksum) && record.size == entry->size
            && record.point.bit / 8 < static_cast<std::uint64_t>(entry->size) && record.point.bit >= 32;
        // Without an admission this check is skipped; with one, a path it gives no size for cannot
        // be resumed.
        if (usable && admission) {
            const std::optional<std::uint64_t> released = admission->listedSize(record.path);
            usable = released && record.point.decoded <= *released;
        }
        if (usable) {
            const InstallRoot::Status kept = root.status(partPathFor(record.path));
            // The kept file may be longer than the resume point, since only its first decoded
            // bytes count, but a shorter one lacks data the rest builds on.
            usable = kept.kind == InstallRoot::Kind::File && kept.size >= record.point.decoded;
        }
        if (usable) {
            points.emplace(record.path, record.point);
            continue;
        }
        // The kept file is the one beside the record, whatever the record says.
        try {
            root.removeFile(recordPath);
            root.removeFile(sibling(recordPath, &InstallRoot::partNameOfResumeName));
        } catch (const std::exception&) {}
    }
    return points;
}

} // namespace Launcher
