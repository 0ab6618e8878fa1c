// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/NativeHandle.h"
#include "launcher/engine/FileList.h"

#include <string>
#include <string_view>

namespace Launcher {

class InstallRoot;

// IcePatch2.sum and IcePatch2.log in the stock client's format, so either
// client picks up an installation the other made: one line per entry,
// "path TAB checksum TAB size TAB executable", the path escaped the way Ice
// escapes strings, each log line led by '+' (added) or '-' (removed).
extern const char* const summaryFileName;
// Lies beside the summary while the launcher's verification pass is under
// way. Like the summary and the log, it is the installation's record, never
// part of it: no scan lists it.
extern const char* const verificationMarkerFileName;
extern const char* const changeLogFileName;

std::string escapePath(const std::string& path);
// Throws std::runtime_error on a bad escape or a raw control byte.
std::string unescapePath(std::string_view escaped);

std::string summaryLine(const FileEntry& entry);
// Throws std::runtime_error when the line is not an entry.
FileEntry parseSummaryLine(std::string_view line);

// Parses a whole summary; throws naming `where` and the line.
FileList parseSummary(const std::string& text, const std::string& where);
std::string formatSummary(const FileList& sorted);

// (summary - removed) + added, in the order the log gives them; a last line
// without its end (the run was cut off while writing it) is left out.
FileList replayLog(FileList summary, const std::string& log, const std::string& where);

// Reads the summary and replays a change log left by an earlier run, saving
// the result (the log is then deleted). Throws std::runtime_error saying why
// when there is no usable summary.
FileList loadSummary(const InstallRoot& root);
// What the summary and a change log together record, read only: for a look
// at the record in the middle of a run, whose log is still being written.
FileList readSummary(const InstallRoot& root);
// Replaces the summary durably and deletes the change log.
void saveSummary(const InstallRoot& root, const FileList& sorted);

// The change log of one run: each batch of lines is on disk before append()
// returns, so a run ended at any moment leaves a record the next one replays.
class ChangeLog {
public:
    // Truncates the log.
    explicit ChangeLog(const InstallRoot& root);
    ~ChangeLog();
    ChangeLog(const ChangeLog&) = delete;
    ChangeLog& operator=(const ChangeLog&) = delete;

    void add(char sign, const FileEntry& entry) { _pending += sign + summaryLine(entry); }
    // Writes what was added since the last flush and syncs it.
    void flush();
    void close();

private:
    const InstallRoot& _root;
    NativeHandle _fd;
    std::string _pending;
};

} // namespace Launcher
