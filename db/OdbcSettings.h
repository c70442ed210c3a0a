#pragma once

// Seconds a connect may take before it fails: KOBALIN_LOGIN_TIMEOUT, else the profile's
// [Database] LoginTimeout, else 15. Values that are not whole positive numbers are passed
// over, so a connect can never wait without end.
int LoginTimeoutSeconds();
