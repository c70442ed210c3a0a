#pragma once
#include "settings/SettingsWriteFailure.h"
#include "db/OdbcDriver.h"

#include <functional>
#include <string>
#include <vector>

// The connection to the suite's database, kept in system.cfg beside the executable
// (codes "01".."04"). All four values are GBK text.
struct ConnectionSettings {
    std::string server;
    std::string database;
    std::string user;
    std::string password;

    bool operator==(const ConnectionSettings&) const = default;
};

// Value of the first row of `table` whose code0 is `code` in the file at `path`, or empty.
// Opens the file read-only: a missing, empty or foreign file reads as empty and is never created.
std::string ReadCfgValue(const std::string& path, const std::string& table, const std::string& code);

ConnectionSettings ReadSettings(const std::string& path);

// Whether the file at `path` can carry a job to a server: what the reader above cannot
// tell apart, since it gives empty values for every kind of damage.
struct CfgCheck {
    enum Status {
        usable,
        missing,          // no file (or a link that leads to none)
        noPermission,     // there, but the user may not read it
        notSettingsFile,  // not an SQLite file with a readable table "data" (random bytes, truncated, another file)
        codeMissing,      // the table lacks one of the codes "01".."04"
        nulInValue,       // a value holds a NUL byte, which no connection string can carry
        noServerName,     // code "01" holds nothing but blanks
        noDatabaseName,   // code "02" holds nothing but blanks
    };
    Status status = usable;
    std::string code;    // the first code missing (codeMissing) or holding a NUL (nulInValue)
    std::string detail;  // the system's or SQLite's words, for traces (noPermission, notSettingsFile)

    bool Usable() const { return status == usable; }
};

// Inspects the file without changing or creating it; when it is usable and `settings` is
// given, the four values read in the same look go there.
CfgCheck CheckSettingsFile(const std::string& path, ConnectionSettings* settings = nullptr);

// The box text (GBK) that tells the user what is wrong with system.cfg; empty when usable.
std::string CfgProblemText(const CfgCheck& check);

// Replaces the file atomically with a fresh one holding exactly the four rows. The new file
// keeps the old one's mode, owner and group (owner and group where the process may set
// them); a first file is 0600. A symbolic link stays: the file it leads to is replaced, when
// every link on the way and that file belong to the saving user or to root.
// Returns 1, or -1 with the reason in errorText; on failure the old file is untouched.
// A save also removes what killed saves left behind: files named like its temporary file
// (the name, a dot and six letters or digits) that are the user's own, unchanged for a
// minute and not being written.
int WriteSettings(const std::string& path, const ConnectionSettings& settings, std::string* errorText = nullptr);
// The same, with why it failed in `failure` for a front end to word (reason none on success).
int WriteSettings(const std::string& path, const ConnectionSettings& settings, SettingsWriteFailure* failure);

// The ODBC connection string of the server. A value holding ';', '{', '}' or blanks at
// its ends is put in braces (with '}' doubled) so it cannot add attributes of its own. The
// driver is handed its own form of it (DriverConnectString).
std::string ServerConnectString(const ConnectionSettings& settings);

// The attributes of that string that carry the four values, in the order of the settings.
std::vector<ConnectAttribute> ServerValueAttributes(const ConnectionSettings& settings);

// The driver registered under the name that string gives, "SQL Server".
const OdbcDriver& ServerDriver();

namespace settings_detail {
// The steps of a write that `fault` is asked about, numbered from 1.
constexpr int kWriteSteps = 11;

// WriteSettings with `fault` asked before each step and fails it when it
// returns true (tests use it to break the write at every step).
int WriteSettingsFile(const std::string& path, const ConnectionSettings& settings, std::string* errorText,
                      const std::function<bool(int step)>& fault);
// The same, giving why it failed (reason none on success).
SettingsWriteFailure TryWriteSettingsFile(const std::string& path, const ConnectionSettings& settings,
                                          const std::function<bool(int step)>& fault);
}  // namespace settings_detail
