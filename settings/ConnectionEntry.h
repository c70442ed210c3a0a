#pragma once
#include "settings/CInstallation.h"
#include "settings/Settings.h"

#include <optional>
#include <string>

// A connection as the user typed it, in the order of the configuration dialog. Each text is
// GBK, or no result when what was typed has no GBK form.
struct ConnectionEntry {
    enum Field { server, database, user, password, confirmation, fieldCount };
    std::optional<std::string> texts[fieldCount];
};

// What became of an entry: ok (saved), or refused for one field (nothing written), or not
// saved: the file could not be written, or a run holds the lock of the installation it
// belongs to (runBusy: `failure.path` names that installation's directory).
// notCarried: the server's driver cannot be handed the value in its connection string.
struct EntryResult {
    enum Code { ok, notGbk, hasNul, tooLong, passwordsDiffer, notCarried, notSaved, runBusy };
    Code code = ok;
    ConnectionEntry::Field field = ConnectionEntry::server;  // the field refused
    std::string refusal;                                     // notCarried: the words (GBK) that say why
    SettingsWriteFailure failure;                            // why the file was not written
    ConnectionSettings settings;                             // the values, trimmed
};

// The longest value the settings file's column holds, in bytes.
constexpr std::size_t kMaxSettingBytes = 2048;

// Checks an entry without saving it: code `ok` when nothing in it is refused.
EntryResult CheckConnectionEntry(const ConnectionEntry& entry);

// Checks an entry and saves it to the installation's settings file: every value trimmed, GBK, without NUL, at
// most kMaxSettingBytes; the password and its confirmation equal byte for byte; every value
// one the driver registered as "SQL Server" can be handed (every job would refuse it). While a run of
// the installation holds its lock nothing is written: the run has read the file, and a
// save that seemed to change its database would not. The same holds for the installation
// where the file lies when system.cfg is a link to another's.
EntryResult SaveConnectionEntry(const ConnectionEntry& entry, const CInstallation& installation);
