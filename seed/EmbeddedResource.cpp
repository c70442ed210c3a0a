/*
 * A linear scan returns the first built-in block whose type and id both match.
 */
#include "seed/EmbeddedResource.h"

const EmbeddedResource* FindEmbeddedResource(std::string_view type, int id)
{
    for (const EmbeddedResource& resource : EmbeddedResources()) {
        if (resource.type == type && resource.id == id)
            return &resource;
    }
    return nullptr;
}
