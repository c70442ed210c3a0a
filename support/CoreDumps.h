#pragma once

// Keeps the passwords a program holds out of core dumps: the process becomes non-dumpable,
// as ssh-agent does, which also keeps other processes of the same user from attaching to
// it and makes its /proc files root's. KOBALIN_ALLOW_CORE=1 leaves it dumpable, for
// debugging. Called by both programs before they read system.cfg or ask for a password.
void KeepSecretsOutOfCoreDumps();
