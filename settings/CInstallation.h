#pragma once
#include "settings/Settings.h"

#include <optional>
#include <string>
#include <vector>

// The installation a job runs against: the directory that holds system.cfg and system.csb
// side by side, and what the user chose for reaching them (the password of system.csb, the
// login and query timeouts). The programs make one at start and hand it to every job.
class CInstallation {
public:
    // `dir` with or without its trailing '/'.
    explicit CInstallation(const std::string& dir);

    // The programs' own directory, or the one KOBALIN_DIR names.
    static CInstallation Default();

    // The directory with its trailing '/'.
    const std::string& Dir() const { return m_dir; }
    std::string CfgPath() const { return m_dir + "system.cfg"; }
    std::string CsbPath() const { return m_dir + "system.csb"; }

    bool HasCfg() const;
    bool HasCsb() const;
    // The four values of system.cfg (empty ones where it holds none).
    ConnectionSettings ReadSettings() const;
    // Whether system.cfg can carry a job to a server; a job checks it before it connects
    // and, when it is usable, connects with the values this look read into `settings`.
    CfgCheck CheckCfg(ConnectionSettings* settings = nullptr) const;

    // This installation as one run sees it: ReadSettings and CheckCfg give what `check` and
    // `settings` say (read when the run was let in) and never look at system.cfg again, so
    // every connection of the run reaches the database it started with.
    CInstallation Pinned(const CfgCheck& check, const ConnectionSettings& settings) const;

    // Whether a run of this installation holds its lock now (the directory itself is
    // locked: jobs/CRunLock). Looking takes the lock for an instant; a directory that cannot
    // be locked counts as free, as nothing can run there.
    bool RunHoldsLock() const;

    // The password of system.csb: KOBALIN_CSB_PASSWORD when set and not empty, else the
    // profile's [Migration] CsbPassword, else the built-in default.
    std::string CsbPassword() const;
    // Seconds a connect may take: KOBALIN_LOGIN_TIMEOUT, else the profile's [Database]
    // LoginTimeout, else 15. Values that are not whole numbers from 1 to
    // CDatabase::kMaxLoginTimeout are passed over.
    int LoginTimeout() const;
    // Seconds a statement may run, waiting for locks included: KOBALIN_QUERY_TIMEOUT, else
    // the profile's [Database] QueryTimeout, else 300, far above what a healthy run needs.
    // Values that are not whole numbers from 1 to CDatabase::kMaxQueryTimeout are passed over.
    int QueryTimeout() const;
    // One line for each value of the two that was set and passed over: what it was, where,
    // and the limit used instead. Empty when every value set is used.
    std::vector<std::string> PassedOverTimeLimits() const;

private:
    struct PinnedCfg {
        CfgCheck check;
        ConnectionSettings settings;
    };

    std::string m_dir;
    std::optional<PinnedCfg> m_pinned;
};
