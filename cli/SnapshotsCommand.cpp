/*
 * Lists snapshots as an aligned table or as JSON. RunSnapshots gets the entries from
 * CSnapshotFolder: all of them, or those of the server and database named in the installation's
 * settings, which must then be usable. PrintTable builds every cell as text before it prints,
 * because a column's width depends on its longest cell; PrintJson writes the same entries with
 * more fields and exact byte counts.
 */
#include "cli/CfgReport.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"

#include "jobs/CSnapshotFolder.h"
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

// A server or database name (GBK) as UTF-8; bytes that are not GBK shown as \xNN.
std::string Utf8Name(const std::string& gbk)
{
    if (const auto utf8 = GbkToUtf8(gbk))
        return *utf8;
    std::string shown;
    for (const char c : gbk) {
        const auto byte = static_cast<unsigned char>(c);
        // ASCII bytes stay as they are; the byte C4 becomes the four characters \xC4, from its
        // high and low four bits.
        shown += byte < 0x80 ? std::string(1, c) : "\\x" + std::string(1, "0123456789ABCDEF"[byte >> 4]) +
                                                     "0123456789ABCDEF"[byte & 0x0F];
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
        std::vector<std::string> line = {e.id, LocalSnapshotTime(e.info.takenUtc), e.info.job, e.info.outcome,
                                         std::to_string(e.rows), Size(e.bytes)};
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
        // The last cell goes without padding, so no blanks are added at the end of a line.
        for (std::size_t i = 0; i < line.size(); ++i)
            text += i + 1 == line.size() ? line[i] : Cell(line[i], widths[i]);
        PrintOut(text + "\n");
    }
}

void PrintJson(const std::string& folder, const std::vector<SnapshotEntry>& entries)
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
    json.EndArray().EndObject();
    PrintOut(json.Text());
}

}  // namespace

int RunSnapshots(const CInstallation& installation, bool all, bool json)
{
    const CSnapshotFolder folder;
    std::vector<SnapshotEntry> entries;
    if (all) {
        entries = folder.List();
    } else {
        ConnectionSettings settings;
        // CheckCfg fills settings; they are used only after the check has turned out usable.
        const CfgCheck check = installation.CheckCfg(&settings);
        if (!check.Usable()) {
            PrintErr(CfgProblemLine(installation, check, "; it names the database whose snapshots to list") + "\n");
            return kExitNoServer;
        }
        entries = folder.List(settings.server, settings.database);
    }
    if (json) {
        PrintJson(folder.Path(), entries);
        return kExitOk;
    }
    PrintOut("snapshots in " + folder.Path() + (entries.empty() ? ": none\n" : "\n"));
    if (!entries.empty())
        PrintTable(entries, all);
    return kExitOk;
}
