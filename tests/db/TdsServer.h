#pragma once
#include <optional>
#include <string>

// The TDS server (SQL Server's protocol) that KOBALIN_TEST_TDS_SERVER ("host,port"),
// KOBALIN_TEST_TDS_ADMIN_USER and KOBALIN_TEST_TDS_ADMIN_PASSWORD name, reached through
// FreeTDS as it is registered for production ("SQL Server"). Tests that need one skip
// without it, saying why (kNoTdsServer).
struct TdsServer {
    std::string server;  // as system.cfg holds it: "host,port"
    std::string user;
    std::string password;

    // The connection string of `database` on the server, which is created when missing.
    std::string ConnectString(const std::string& database) const;
};

std::optional<TdsServer> TestTdsServer();

inline constexpr const char* kNoTdsServer =
    "no TDS server: set KOBALIN_TEST_TDS_SERVER (host,port), KOBALIN_TEST_TDS_ADMIN_USER and "
    "KOBALIN_TEST_TDS_ADMIN_PASSWORD to run this on one";
