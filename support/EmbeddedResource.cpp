/*
 * Scans the build's block list in order, so the first of any duplicates wins.
 */
#include "support/EmbeddedResource.h"

const CEmbeddedResource* FindEmbeddedResource(std::string_view type, int id)
{
    for (const CEmbeddedResource& resource : EmbeddedResources()) {
        if (resource.type == type && resource.id == id)
            return &resource;
    }
    return nullptr;
}
