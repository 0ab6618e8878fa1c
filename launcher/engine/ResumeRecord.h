// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/engine/FileList.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Launcher {

class ContentAdmission;
class InstallRoot;

// Where a download that was cut short can go on: the block of the compressed
// stream that starts at `bit`, after the `decoded` bytes the kept temporary
// file holds up to that block.
struct ResumePoint {
    std::uint64_t bit = 0;
    std::uint64_t decoded = 0;
    char level = '9';

    std::uint64_t firstByte() const { return bit / 8; }
};

using ResumePoints = std::map<std::string, ResumePoint>;

// The record of a file's resume point, beside the file.
std::string resumeRecordPath(const std::string& path);
std::string partPathFor(const std::string& path);
// Writes the record durably (by rename), after the kept bytes are on disk.
void saveResumePoint(const InstallRoot& root, const FileEntry& entry, const ResumePoint& point);
void removeResumeState(const InstallRoot& root, const std::string& path) noexcept;

// Of the records found (paths of record files), the points of the files this
// run downloads with the very content the record was made for, whose kept
// bytes are still there. Every other record goes, with its kept file: its
// file is no longer listed, changed on the server, or the record is damaged.
ResumePoints takeResumePoints(const InstallRoot& root, const std::vector<std::string>& records, const FileList& update,
                              const ContentAdmission* admission);

} // namespace Launcher
