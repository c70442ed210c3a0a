/*
 * Prints the built-in seed data: the whole text when no table is named, one table's section when
 * one is, or the list of section names. Failures are reported through PrintErr and end with
 * kExitFailed.
 */
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"

#include "seed/CSeedTable.h"
#include "seed/EmbeddedResource.h"

#include <string>
#include <vector>

namespace {

// Terminals want line feeds; the built-in text has CR LF.
std::string WithLineFeeds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR
        // stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

}  // namespace

int RunSeed(const std::string& table)
{
    if (table.empty()) {
        const EmbeddedResource* data = FindEmbeddedResource(kSeedDataType, kSeedDataId);
        if (data == nullptr) {
            PrintErr("the built-in data is missing from this program\n");
            return kExitFailed;
        }
        // The size bounds the text, so the resource needs no terminating zero.
        PrintGbkOut(WithLineFeeds(std::string_view(data->data, data->size)) + "\n");
        return kExitOk;
    }
    CSeedTable seed;
    // The selection must hold just this table before ExtractSection, which leaves the section's
    // text in m_sectionText.
    seed.ClearSelection();
    seed.AddSelection(table);
    if (seed.ExtractSection() != kResultOk) {
        PrintErr("the built-in data has no section for table '" + table + "'\n");
        return kExitFailed;
    }
    PrintGbkOut(WithLineFeeds(seed.m_sectionText) + "\n");
    return kExitOk;
}

int RunSeedList()
{
    CSeedTable seed;
    const std::vector<std::string> names = seed.SectionNames();
    if (names.empty()) {
        PrintErr("the built-in data is missing from this program\n");
        return kExitFailed;
    }
    std::string lines;
    for (const std::string& name : names)
        lines += name + "\n";
    PrintGbkOut(lines);
    return kExitOk;
}
