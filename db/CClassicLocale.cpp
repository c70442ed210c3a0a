#include "db/CClassicLocale.h"

CClassicLocale::CClassicLocale()
    : m_classic(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))),
      m_previous(m_classic != static_cast<locale_t>(nullptr) ? ::uselocale(m_classic) : static_cast<locale_t>(nullptr))
{
}

CClassicLocale::~CClassicLocale()
{
    if (m_classic == static_cast<locale_t>(nullptr))
        return;
    ::uselocale(m_previous);
    ::freelocale(m_classic);
}
