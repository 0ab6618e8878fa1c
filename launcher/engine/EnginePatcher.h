// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/engine/DownloadPipeline.h"
#include "launcher/engine/FeedbackBursts.h"
#include "launcher/engine/FileList.h"
#include "launcher/engine/ResumeRecord.h"

#include <IcePatch2/ClientUtil.h>
#include <IcePatch2/FileServer.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace Launcher {

class ChangeLog;
class ContentAdmission;
class InstallRoot;

struct EngineSettings {
    std::string directory = ".";
    bool thorough = false;
    int remove = 1; // 0: remove nothing; 2 and more: removal errors are ignored
    // Paths below the directory that a removal never takes from the disk
    // (only their record goes): files the installation cannot do without,
    // whatever the server lists.
    std::set<std::string> kept;
    PipelineSettings pipeline;
    // The feedback's calls that come back to back are bracketed by these.
    BurstHooks bursts;
};

// The launcher's IcePatch2 patcher: the stock client's steps, callbacks and
// files (so the two can take turns on one installation), with every server
// entry checked before anything is touched, every file operation kept beneath
// the installation root, every file checked before it replaces the old one,
// and the record of the installation kept durable at each step.
class EnginePatcher : public IcePatch2::Patcher {
public:
    EnginePatcher(const IcePatch2::FileServerPrx& server, const IcePatch2::PatcherFeedbackPtr& feedback,
                  std::shared_ptr<const ContentAdmission> admission, EngineSettings settings);
    ~EnginePatcher() override;

    bool prepare() override;
    bool patch(const std::string& directory) override;
    void finish() override;

private:
    bool readLocalFiles();
    bool compareWithServer();
    void checkEmptyFilesBecomeDirectories(const FileList& list) const;
    bool removeFiles(const FileList& files);
    bool updateFiles(const FileList& files);
    void updateFlags(const FileList& files);
    void checkFreeSpace(const FileList& files) const;

    IcePatch2::FileServerPrx _compressed;
    IcePatch2::FileServerPrx _uncompressed;
    IcePatch2::PatcherFeedbackPtr _feedback;
    std::shared_ptr<const ContentAdmission> _admission;
    EngineSettings _settings;

    std::unique_ptr<InstallRoot> _root;
    std::unique_ptr<ChangeLog> _log;
    FileList _local;
    FileList _remove;
    FileList _update;
    FileList _flags;
    // Old entries of files that a new version replaces by rename rather than
    // being removed first: their removal is logged when the new one is in.
    std::multimap<std::string, FileEntry> _replaced;
    // Paths of old entries where the server still lists a file: only the
    // record of the old entry goes, never the file at the path.
    std::set<std::string> _fileStays;
    bool _summaryCurrent = false; // the summary on disk says what _local says
    // Downloads earlier runs kept: the records found, then those this run
    // goes on with.
    std::vector<std::string> _resumeRecords;
    ResumePoints _resumes;
};

} // namespace Launcher
