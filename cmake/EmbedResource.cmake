# cmake -DINPUT=file -DOUTPUT=file.cpp -DTYPE=name -DID=n -P EmbedResource.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"seed/EmbeddedResource.h\"

namespace {
const char kData[${size} + 1] = {
${bytes}
};
constexpr EmbeddedResource kResources[] = {{\"${TYPE}\", ${ID}, kData, ${size}}};
}  // namespace

std::span<const EmbeddedResource> EmbeddedResources() { return kResources; }
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
