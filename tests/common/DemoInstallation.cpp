/*
 * Prepares a directory and the test database as one installation: the schema is applied first,
 * then system.cfg is written with the same settings, and a fixture can be copied beside it.
 */
#include "common/DemoInstallation.h"

#include "common/TestDatabase.h"

#include <filesystem>
#include <stdexcept>

ConnectionSettings MakeDemoInstallation(const TempDir& dir)
{
    const ConnectionSettings settings = TestServerSettings(dir);
    ApplyDemoSchema(settings);
    std::string error;
    // WriteSettings reports success as 1; anything else becomes an exception carrying its error
    // text.
    if (WriteSettings(dir.file("system.cfg"), settings, &error) != 1)
        throw std::runtime_error("cannot write " + dir.file("system.cfg") + ": " + error);
    return settings;
}

void PlaceCsb(const TempDir& dir, const std::string& fixture)
{
    std::filesystem::copy_file(FixturePath(fixture), dir.file("system.csb"),
                               std::filesystem::copy_options::overwrite_existing);
    // The copy takes over the fixture's permissions, so a read-only fixture would otherwise leave
    // a read-only system.csb.
    std::filesystem::permissions(dir.file("system.csb"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}
