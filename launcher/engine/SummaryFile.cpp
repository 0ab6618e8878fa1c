// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/SummaryFile.h"

#include "launcher/engine/EntryCheck.h"
#include "launcher/installation/InstallRoot.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace Launcher {

// Stores the list of installed entries as a text summary, one line for each entry, with a change
// log beside it that holds additions and removals not yet merged in. Reading parses the summary,
// checks each entry and replays the log over it; saving writes the merged list and then drops the
// log. ChangeLog appends to that log durably during a run, so an interrupted run can be picked up
// from the two files. Parse errors are thrown as runtime_error and gain the file and line number
// on the way out.
const char* const summaryFileName = "IcePatch2.sum";
const char* const changeLogFileName = "IcePatch2.log";
const char* const verificationMarkerFileName = ".tavren-verification-pending";

namespace {

// A summary of two million entries is well under this.
constexpr std::uint64_t largestSummary = 512ull * 1024 * 1024;

// Both cases of letters are accepted; -1 marks any other character, which parseSummaryLine tests
// for before combining digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Calls `each` with every line of the text and its number, without its
// newline; a last line without one is left out unless `withUnfinished`.
template<typename Each>
void forEachLine(std::string_view text, bool withUnfinished, Each each)
{
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            if (withUnfinished)
                each(text, ++number);
            return;
        }
        each(text.substr(0, end), ++number);
        text.remove_prefix(end + 1);
    }
}

// An upper bound for reserve: a text that ends in a newline counts one line more than forEachLine
// delivers.
std::size_t lineCount(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

} // namespace

// Keeps tabs and newlines out of the written path, since they separate the fields and lines of the
// summary. What it writes, unescapePath turns back into the same bytes.
std::string escapePath(const std::string& path)
{
    std::string escaped;
    escaped.reserve(path.size());
    for (const char c : path) {
        // Where char is signed, bytes from 0x80 up would be negative and print as a wrong octal
        // number.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\'':
            escaped += "\\'";
            break;
        case '"':
            escaped += "\\\"";
            break;
        case '\b':
            escaped += "\\b";
            break;
        case '\f':
            escaped += "\\f";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            if (byte < 0x20 || byte > 0x7e) {
                // Room for the backslash, three digits and the terminating zero. The octal form
                // always has three digits, so a digit that follows in the path is not taken for
                // part of it: the bytes C3 A9 become \303\251.
                char octal[5];
                std::snprintf(octal, sizeof octal, "\\%03o", byte);
                escaped += octal;
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

// Accepts more than escapePath writes: \?, \a, \v and octal escapes of one or two digits. Bytes
// above 0x7e may also stand unescaped.
std::string unescapePath(std::string_view escaped)
{
    std::string path;
    path.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (static_cast<unsigned char>(c) < 0x20)
            throw std::runtime_error("a control character in a path");
        if (c != '\\') {
            path += c;
            continue;
        }
        if (++i == escaped.size())
            throw std::runtime_error("a path ends with a backslash");
        const char next = escaped[i];
        switch (next) {
        case '\\':
        case '\'':
        case '"':
        case '?':
            path += next;
            break;
        case 'a':
            path += '\a';
            break;
        case 'b':
            path += '\b';
            break;
        case 'f':
            path += '\f';
            break;
        case 'n':
            path += '\n';
            break;
        case 'r':
            path += '\r';
            break;
        case 't':
            path += '\t';
            break;
        case 'v':
            path += '\v';
            break;
        default: {
            int value = 0;
            std::size_t digits = 0;
            // Takes at most three octal digits, beginning with the character after the backslash,
            // which next already holds.
            while (digits < 3 && i < escaped.size() && escaped[i] >= '0' && escaped[i] <= '7') {
                value = value * 8 + (escaped[i] - '0');
                ++i;
                ++digits;
            }
            // No digits means an unknown escape letter. Three digits can reach 511, as in \777,
            // which does not fit a byte.
            if (digits == 0 || value > 255)
                throw std::runtime_error("a bad escape in a path");
            // The digit loop stops one past the last digit and the for loop steps on again, so
            // without this the next character would be lost.
            --i;
            path += static_cast<char>(value);
        }
        }
    }
    return path;
}

// The form parseSummaryLine reads: path, checksum in hex, size and flag, with tabs between them
// and a newline at the end. The log uses the same form after a leading + or -.
std::string summaryLine(const FileEntry& entry)
{
    return escapePath(entry.path) + '\t' + checksumHex(entry.checksum) + '\t' + std::to_string(entry.size) + '\t'
        + (entry.executable ? '1' : '0') + '\n';
}

// Expects the line without its newline. The exceptions say only what is wrong; the callers add
// where.
FileEntry parseSummaryLine(std::string_view line)
{
    std::size_t fields[3];
    std::size_t start = 0;
    // Finds the first three tabs; the fourth field runs to the end of the line. A fifth field
    // needs no check of its own, as its tab makes the executable flag invalid.
    for (std::size_t& tab : fields) {
        tab = line.find('\t', start);
        if (tab == std::string_view::npos)
            throw std::runtime_error("a line with fewer than four fields");
        start = tab + 1;
    }
    FileEntry entry;
    entry.path = unescapePath(line.substr(0, fields[0]));
    // The text strictly between two tabs: with tabs at 5 and 46 it is 46 - 5 - 1 = 40 characters.
    const std::string_view hex = line.substr(fields[0] + 1, fields[1] - fields[0] - 1);
    if (hex.size() != 2 * checksumSize)
        throw std::runtime_error("a checksum that is not 40 hexadecimal digits");
    entry.checksum.resize(checksumSize);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            throw std::runtime_error("a checksum that is not 40 hexadecimal digits");
        // Two digits make one byte: "a3" is 10 * 16 + 3 = 163.
        entry.checksum[i / 2] = static_cast<Ice::Byte>(high * 16 + low);
    }
    // As strtoll reads it: blanks, an optional sign, then decimal digits only.
    std::string_view size = line.substr(fields[1] + 1, fields[2] - fields[1] - 1);
    // Tab and newline are absent from this list because they already end the field or the line.
    while (!size.empty()
           && (size.front() == ' ' || size.front() == '\f' || size.front() == '\r' || size.front() == '\v'))
        size.remove_prefix(1);
    const bool negative = !size.empty() && size.front() == '-';
    if (!size.empty() && (size.front() == '-' || size.front() == '+'))
        size.remove_prefix(1);
    std::uint64_t magnitude = 0;
    // The sign is taken off first because from_chars accepts none for an unsigned type, so a
    // second sign is an error. Trailing characters show as end falling short of the field's end.
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), magnitude);
    // A negative 64-bit number reaches one further than a positive one: 9223372036854775808 is
    // allowed only with a minus sign.
    const std::uint64_t largest = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (size.empty() || error != std::errc() || end != size.data() + size.size() || magnitude > largest)
        throw std::runtime_error("a size that is not a number");
    // Subtracting in unsigned arithmetic wraps instead of overflowing, so even the smallest value
    // converts: a magnitude of 1 becomes -1, the size of a directory.
    entry.size = negative ? static_cast<Ice::Long>(0 - magnitude) : static_cast<Ice::Long>(magnitude);
    const std::string_view executable = line.substr(fields[2] + 1);
    if (executable != "0" && executable != "1")
        throw std::runtime_error("an executable flag that is not 0 or 1");
    entry.executable = executable == "1";
    return entry;
}

// The result is sorted and without duplicates whatever the order in the text, as replayLog needs.
// A last line without a newline is parsed like the others; where serves only the messages.
FileList parseSummary(const std::string& text, const std::string& where)
{
    FileList list;
    list.reserve(lineCount(text));
    forEachLine(text, true, [&](std::string_view line, std::size_t number) {
        try {
            list.push_back(parseSummaryLine(line));
            // Checked inside the try, so that a refused entry is reported with its line number as
            // well.
            const std::string problem = entryProblem(list.back());
            if (!problem.empty())
                throw std::runtime_error(problem);
        } catch (const std::runtime_error& error) {
            throw std::runtime_error("error in `" + where + "', line " + std::to_string(number) + ": " + error.what());
        }
    });
    sortUnique(list);
    return list;
}

std::string formatSummary(const FileList& sorted)
{
    std::string text;
    for (const FileEntry& entry : sorted)
        text += summaryLine(entry);
    return text;
}

// The summary must be sorted by entryLess. All removals are applied before all additions, whatever
// their order in the log, so an entry that is both removed and added is present at the end. A
// replaced file is a removal of the old entry and an addition of the new one.
FileList replayLog(FileList summary, const std::string& log, const std::string& where)
{
    FileList removed;
    FileList added;
    // A line cut short by an interruption was never made durable: left out.
    forEachLine(log, false, [&](std::string_view line, std::size_t number) {
        try {
            if (line.empty() || (line[0] != '+' && line[0] != '-'))
                throw std::runtime_error("a line that is neither an addition nor a removal");
            FileEntry entry = parseSummaryLine(line.substr(1));
            const std::string problem = entryProblem(entry);
            if (!problem.empty())
                throw std::runtime_error(problem);
            (line[0] == '+' ? added : removed).push_back(std::move(entry));
        } catch (const std::runtime_error& error) {
            throw std::runtime_error("error in `" + where + "', line " + std::to_string(number) + ": " + error.what());
        }
    });
    // The log of a run that changed nothing yet: the summary as it is.
    if (removed.empty() && added.empty())
        return summary;
    sortUnique(removed);
    sortUnique(added);
    FileList kept;
    // entryLess looks at the flag too, so a removal takes out only an entry that matches in full;
    // one that matches nothing has no effect.
    std::set_difference(std::make_move_iterator(summary.begin()), std::make_move_iterator(summary.end()),
                        removed.begin(), removed.end(), std::back_inserter(kept), entryLess);
    FileList result;
    result.reserve(kept.size() + added.size());
    // An addition the summary already holds appears once in the union, which lets the same log be
    // replayed again without harm.
    std::set_union(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
                   std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
                   std::back_inserter(result), entryLess);
    return result;
}

// Unlike readSummary, this also writes: a log found on disk is merged into the summary and
// removed, so the next reader has nothing to replay.
FileList loadSummary(const InstallRoot& root)
{
    const bool logged = root.status(changeLogFileName).kind != InstallRoot::Kind::Missing;
    FileList list = readSummary(root);
    if (logged)
        saveSummary(root, list);
    return list;
}

namespace {

// One start reads the same summary up to three times (the prepatch, the full
// patch, the look for swaps cut short): its tens of thousands of lines are
// parsed and checked once. Remembered by content, so any change to the file
// is parsed anew.
FileList parseSummaryOnce(const std::string& text, const std::string& where)
{
    static std::mutex mutex;
    static std::string lastText;
    static FileList lastList;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An empty lastText means nothing is remembered yet. The caller gets a copy, so it can
        // move from its list without touching the remembered one.
        if (!lastText.empty() && text == lastText)
            return lastList;
    }
    FileList list = parseSummary(text, where);
    // Parsing ran without the lock, so two threads may parse at the same time and the later one is
    // remembered. Text and list change under one lock, so they always belong together.
    std::lock_guard<std::mutex> lock(mutex);
    lastText = text;
    lastList = list;
    return list;
}

} // namespace

// Leaves both files as they are. Only the summary's own text is remembered between calls; the log
// is read and replayed anew each time.
FileList readSummary(const InstallRoot& root)
{
    const std::string summaryPath = root.absolute(summaryFileName);
    FileList list = parseSummaryOnce(root.readSmallFile(summaryFileName, largestSummary), summaryPath);
    if (root.status(changeLogFileName).kind == InstallRoot::Kind::Missing)
        return list;
    const std::string log = root.readSmallFile(changeLogFileName, largestSummary);
    return replayLog(std::move(list), log, root.absolute(changeLogFileName));
}

void saveSummary(const InstallRoot& root, const FileList& sorted)
{
    // The summary must be replaced before the log goes: the other way round, an interruption in
    // between would lose the logged changes. In this order the old log is merely replayed over a
    // summary that already contains it, with the same result.
    root.replaceFile(summaryFileName, formatSummary(sorted));
    root.removeFile(changeLogFileName);
}

ChangeLog::ChangeLog(const InstallRoot& root) : _root(root), _fd(root.openForAppend(changeLogFileName, true)) {}

ChangeLog::~ChangeLog()
{
    // An exception leaving a destructor would end the program. A caller that must know whether the
    // last lines were written has to call close() itself.
    try {
        close();
    } catch (...) {
        // Nothing more can be done about a log that cannot be written here:
        // the next thorough run finds the truth on disk.
    }
}

void ChangeLog::flush()
{
    if (_fd == noNativeHandle || _pending.empty())
        return;
    InstallRoot::appendDurably(_fd, _pending, _root.absolute(changeLogFileName));
    // Reached only when the append succeeded; after a failure the text stays pending for the next
    // flush or close.
    _pending.clear();
}

void ChangeLog::close()
{
    if (_fd == noNativeHandle)
        return;
    const NativeHandle fd = _fd;
    // Marked closed before the write, so that if the append throws, the destructor's own call
    // returns at once and the handle is not closed twice.
    _fd = noNativeHandle;
    try {
        InstallRoot::appendDurably(fd, _pending, _root.absolute(changeLogFileName));
    } catch (...) {
        InstallRoot::closeFile(fd);
        throw;
    }
    _pending.clear();
    InstallRoot::closeFile(fd);
}

} // namespace Launcher
