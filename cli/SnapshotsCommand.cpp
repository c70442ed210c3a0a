#include "cli/CfgReport.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"

#include "snapshot/CSnapshotFolder.h"
#include "jobs/RunSnapshot.h"
#include "support/CJsonWriter.h"
#include "support/TextCodec.h"

#include <string>
#include <vector>

namespace {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a three-byte Chinese
// character counts once. Padding by size() would misalign such columns.
std::size_t Characters(const std::string& utf8)
{
    std::size_t characters = 0;
    for (const char c : utf8)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return characters;
}

// UTF-8 text padded to `width` characters and two blanks.
std::string Cell(const std::string& utf8, std::size_t width)
{
    // The width must be at least the text's character count, as the unsigned subtraction would
    // wrap below zero; PrintTable's widths are maxima over the same cells.
    return utf8 + std::string(width - Characters(utf8) + 2, ' ');
}

std::string Hex(unsigned char byte)
{
    return std::string("\\x") + "0123456789ABCDEF"[byte >> 4] + "0123456789ABCDEF"[byte & 0x0F];
}

// UTF-8 text for the terminal with its control characters shown as \xNN (\u00NN for those
// of Latin-1's upper half): a snapshot's fields must not move the cursor, clear the screen
// or overwrite a line.
std::string Shown(const std::string& utf8)
{
    std::string shown;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const unsigned char next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            shown += Hex(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            shown += "\\u00" + Hex(next).substr(2);
            ++i;
        } else {
            shown += utf8[i];
        }
    }
    return shown;
}

// A server or database name (GBK) as UTF-8; bytes that are not GBK shown as \xNN.
std::string Utf8Name(const std::string& gbk)
{
    if (const auto utf8 = GbkToUtf8(gbk))
        return Shown(*utf8);
    std::string shown;
    for (const char c : gbk) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x80 ? Shown(std::string(1, c)) : Hex(byte);
    }
    return shown;
}

// Below 1 MB sizes round up to whole KB, so 1 byte shows as 1 KB and only zero bytes as 0 KB. From
// there they round to the nearest MB: 1,572,864 bytes (1.5 MB) plus half a MB gives 2 MB.
std::string Size(long long bytes)
{
    return bytes < 1024 * 1024 ? std::to_string((bytes + 1023) / 1024) + " KB"
                               : std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB";
}

void PrintTable(const std::vector<SnapshotEntry>& entries, bool all)
{
    std::vector<std::vector<std::string>> lines = {{"ID", "TAKEN", "JOB", "OUTCOME", "ROWS", "SIZE"}};
    if (all) {
        lines.front().push_back("SERVER");
        lines.front().push_back("DATABASE");
    }
    for (const SnapshotEntry& e : entries) {
        std::vector<std::string> line = {Shown(e.id),
                                         Shown(LocalSnapshotTime(e.info.takenUtc)),
                                         Shown(e.info.job),
                                         Shown(e.info.outcome),
                                         std::to_string(e.rows),
                                         Size(e.bytes)};
        if (all) {
            line.push_back(Utf8Name(e.info.server));
            line.push_back(Utf8Name(e.info.database));
        }
        lines.push_back(std::move(line));
    }
    std::vector<std::size_t> widths(lines.front().size(), 0);
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], Characters(line[i]));
    }
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i)
            text += i + 1 == line.size() ? line[i] : Cell(line[i], widths[i]);
        PrintOut(text + "\n");
    }
}

void PrintJson(const std::string& folder, const std::vector<SnapshotEntry>& entries,
               const std::vector<SkippedSnapshot>& skipped)
{
    CJsonWriter json;
    json.BeginObject().Key("folder").String(folder).Key("snapshots").BeginArray();
    for (const SnapshotEntry& e : entries) {
        json.BeginObject().Key("id").String(e.id).Key("path").String(e.path);
        json.Key("taken_utc").String(e.info.takenUtc).Key("taken").String(LocalSnapshotTime(e.info.takenUtc));
        json.Key("job").String(e.info.job).Key("outcome").String(e.info.outcome);
        json.Key("server").GbkString(e.info.server).Key("database").GbkString(e.info.database);
        json.Key("user").GbkString(e.info.user).Key("driver").String(e.info.driver);
        json.Key("version").String(e.info.version);
        json.Key("rows").Number(e.rows).Key("bytes").Number(e.bytes).EndObject();
    }
    json.EndArray().Key("skipped").BeginArray();
    for (const SkippedSnapshot& file : skipped)
        json.BeginObject().Key("file").String(file.name).Key("reason").String(file.reason).EndObject();
    json.EndArray().EndObject();
    PrintOut(json.Text());
}

}  // namespace

int RunSnapshots(const CInstallation& installation, bool all, bool json)
{
    const CSnapshotFolder folder;
    if (SettingsWriteFailure distrust; !folder.Check(distrust)) {
        PrintErr(Shown("the snapshots cannot be trusted: " + EnglishReason(distrust) + "; none are listed") + "\n");
        return kExitFailed;
    }
    std::vector<SnapshotEntry> entries;
    std::vector<SkippedSnapshot> skipped;
    if (all) {
        entries = folder.List(&skipped);
    } else {
        ConnectionSettings settings;
        const CfgCheck check = installation.CheckCfg(&settings);
        if (!check.Usable()) {
            PrintErr(CfgProblemLine(installation, check, "; it names the database whose snapshots to list") + "\n");
            return kExitNoServer;
        }
        entries = folder.List(settings.server, settings.database, &skipped);
    }
    // A file that is not listed is said to be there, and why it is not trusted or read.
    for (const SkippedSnapshot& file : skipped)
        PrintErr(Shown("skipped " + file.name + ": " + file.reason) + "\n");
    if (json) {
        PrintJson(folder.Path(), entries, skipped);
        return kExitOk;
    }
    PrintOut("snapshots in " + Shown(folder.Path()) + (entries.empty() ? ": none\n" : "\n"));
    if (!entries.empty())
        PrintTable(entries, all);
    return kExitOk;
}
