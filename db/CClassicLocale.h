#pragma once
#include <locale.h>

// For its lifetime the calling thread runs in the C locale, whatever the program's. The
// driver manager converts the diagnostics of a connection through the character set of the
// locale in force when the connection's handle is made, and only the C locale's passes every
// byte as the driver wrote it (under UTF-8 it turns the GBK of a server's words into Latin-1
// read as UTF-8); the words that libraries translate while it lives (libpq's, the system's
// error texts) come in English.
class CClassicLocale {
public:
    CClassicLocale();
    ~CClassicLocale();
    CClassicLocale(const CClassicLocale&) = delete;
    CClassicLocale& operator=(const CClassicLocale&) = delete;

private:
    locale_t m_classic;
    locale_t m_previous;
};
