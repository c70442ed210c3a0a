/*
 * Keeps settings in an INI file that is read afresh on every call; nothing is cached between
 * calls. Reading splits the bytes into lines tagged with their section, and IsEntry picks the line
 * for a section and entry. Writing changes one line in that list and saves the whole list, so
 * comments and unknown entries survive. An unreadable profile gives readers their defaults but
 * stops a writer, which would otherwise replace the contents with a single entry.
 */
#include "support/Profile.h"

#include "support/CUniqueFd.h"
#include "support/NamedFile.h"
#include "support/Tokenizer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

struct Line {
    // Without its line ending; otherwise as it stood in the file, so it can be written back.
    std::string text;
    std::string section;  // the section the line stands in
};

// The profile's bytes, or no result when a profile exists but cannot be read (writing then
// would lose what it holds): one that is no regular file (a FIFO, a device, /dev/null reads
// as empty) or is larger than kProfileLimitBytes.
std::optional<std::string> ReadBytes(const std::string& path)
{
    const NamedFile file = OpenNamedFile(path, O_RDONLY);
    if (file.kind == NamedFile::missing || file.kind == NamedFile::devNull)
        return std::string();
    if (file.kind != NamedFile::regular)
        return std::nullopt;
    std::string bytes;
    std::array<char, 64 * 1024> chunk{};
    for (;;) {
        const ssize_t n = ::read(file.fd.get(), chunk.data(), chunk.size());
        // A signal interrupted the read before any data came; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
        // Measured as it is read: the file may grow meanwhile.
        if (bytes.size() > static_cast<std::size_t>(kProfileLimitBytes))
            return std::nullopt;
    }
}

// Splits the profile into lines, each tagged with the last header at or above it. A header line
// belongs to its own section, and lines before the first header have an empty section name.
std::optional<std::vector<Line>> ReadLines()
{
    const std::optional<std::string> bytes = ReadBytes(ProfilePath());
    if (!bytes)
        return std::nullopt;
    std::vector<Line> lines;
    std::string section;
    // A final line feed adds no empty line: for "a=1\n" the first round sets `at` to 4, the size,
    // and the loop ends.
    for (std::size_t at = 0; at < bytes->size();) {
        std::size_t end = bytes->find('\n', at);
        if (end == std::string::npos)
            end = bytes->size();
        std::string text = bytes->substr(at, end - at);
        at = end + 1;
        // Files with CRLF endings are accepted; saving writes them back with plain line feeds.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        const std::string trimmed = TrimText(text);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']')
            section = trimmed.substr(1, trimmed.size() - 2);
        lines.push_back({text, section});
    }
    return lines;
}

// Replaces the profile with these lines, owner-only: it may hold a password.
bool SaveLines(const std::vector<Line>& lines)
{
    const std::filesystem::path path = ProfilePath();
    // What is written to /dev/null is gone, as asked; the device itself is never replaced.
    if (struct stat status{}; ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return RefusedKind(status).empty();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // The temporary file stands in the profile's own folder because rename works only within one
    // file system. Readers then find either the old profile or the complete new one.
    std::string temporary = path.string() + ".XXXXXX";
    // mkstemp creates the file readable and writable by its owner only, and puts the actual name
    // into `temporary`.
    const CUniqueFd fd(::mkstemp(temporary.data()));
    if (!fd.valid())
        return false;
    std::string content;
    for (const Line& line : lines)
        content += line.text + '\n';
    // Flushed before the rename, so that the new name does not come to stand for contents that
    // never reached the disk.
    const bool written = ::write(fd.get(), content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                         ::fsync(fd.get()) == 0;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// The name is what precedes the first '=', compared with case. A line such as ";X=1" has the name
// ";X" and so does not match X.
bool IsEntry(const Line& line, const std::string& section, const std::string& entry)
{
    if (line.section != section)
        return false;
    const std::size_t equals = line.text.find('=');
    return equals != std::string::npos && TrimText(line.text.substr(0, equals)) == entry;
}

}  // namespace

std::string ProfilePath()
{
    if (const char* path = std::getenv("KOBALIN_PROFILE"); path != nullptr && *path != '\0')
        return path;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = config != nullptr && *config != '\0'
                                 ? std::string(config)
                                 : std::string(home != nullptr ? home : ".") + "/.config";
    return base + "/kobalin/kobalin.ini";
}

// The first matching line wins. Only its first '=' separates, so "A=b=c" gives "b=c", and an entry
// with nothing after the '=' gives an empty string, not the default.
std::string GetProfileString(const std::string& section, const std::string& entry, const std::string& defaultValue)
{
    for (const Line& line : ReadLines().value_or(std::vector<Line>{})) {
        if (IsEntry(line, section, entry))
            return TrimText(line.text.substr(line.text.find('=') + 1));
    }
    return defaultValue;
}

int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue)
{
    const std::string text = GetProfileString(section, entry, "");
    int value = 0;
    // The whole text must be one number that fits an int: "-8" is taken, while "12px", "+5", an
    // empty text and an overflow give the default.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : defaultValue;
}

bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value)
{
    std::optional<std::vector<Line>> read = ReadLines();
    if (!read)
        return false;
    std::vector<Line>& lines = *read;
    const std::string newLine = entry + "=" + value;
    bool done = false;
    // Only the first match is replaced, the same one that GetProfileString reads.
    for (Line& line : lines) {
        if (IsEntry(line, section, entry)) {
            line.text = newLine;
            done = true;
            break;
        }
    }
    if (!done) {
        std::size_t insertAt = lines.size();
        bool sectionSeen = false;
        // Finds the place after the section's last line. With "[Settings]", "X=5", an empty line
        // and "[Migration]" at 0 to 3, a new Y gets index 3: after the empty line, but still ahead
        // of the next header.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].section == section) {
                sectionSeen = true;
                insertAt = i + 1;
            }
        }
        // The header goes to the end first, and lines.size() below then counts it, so the entry
        // lands right after it.
        if (!sectionSeen)
            lines.push_back({"[" + section + "]", section});
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionSeen ? insertAt : lines.size()),
                     {newLine, section});
    }
    return SaveLines(lines);
}

bool WriteProfileInt(const std::string& section, const std::string& entry, int value)
{
    return WriteProfileString(section, entry, std::to_string(value));
}
