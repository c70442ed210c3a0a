#pragma once

// Copies the suite's ten master tables from system.csb beside the executable into the
// database configured in system.cfg, all in one transaction on the server.
class CMigrate {
public:
    CMigrate() = default;
    virtual ~CMigrate() = default;

    // 1 when all ten tables were copied and committed, else -1.
    int Move();
};
