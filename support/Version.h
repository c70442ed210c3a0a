#pragma once

// The version of the programs, from the project's one definition (CMakeLists.txt).
const char* KobalinVersion();
