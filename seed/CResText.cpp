#include "seed/CResText.h"

#include "seed/EmbeddedResource.h"
#include "support/Format.h"
#include "support/UserInterface.h"

namespace {

// The codes a Windows program reads from GetLastError after a failed FindResource:
// no block of that type at all, or the type without that id. The first box shows them,
// so a missing block reads the same as it always has for the people who support the suite.
constexpr int kResourceTypeNotFound = 1813;
constexpr int kResourceNameNotFound = 1814;

int MissingResourceCode(const std::string& type)
{
    for (const EmbeddedResource& resource : EmbeddedResources()) {
        if (resource.type == type)
            return kResourceNameNotFound;
    }
    return kResourceTypeNotFound;
}

}  // namespace

// The blocks are linked into the executable, so there is no module handle to fail and
// nothing to load or lock: finding the block either gives its bytes or nothing.
void CResText::LoadResourceText()
{
    m_data = nullptr;
    m_dataSize = 0;
    const EmbeddedResource* resource = FindEmbeddedResource(m_resType, m_resId);
    if (resource == nullptr) {
        AfxMessageBox(FormatText("%d", MissingResourceCode(m_resType)));
        AfxMessageBox("error:\nFindResource(ghmodule,MAKEINTRESOURCE(resourseID),'SYSDATA')");
        return;
    }
    m_data = resource->data;
    m_dataSize = resource->size;
}
