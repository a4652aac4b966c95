// What every design fuzz target starts from: no one to ask, and the shipped rectifier library,
// so records naming real rectifiers build real blocks.
#pragma once

#include "uInteraction.h"
#include "uRectFile.h"
#include "uXMLRectList.h"

#include <cstdlib>
#include <string>

inline void StartWithShippedLibrary() {
    static TSilentInteraction UI;
    const char* Dir = std::getenv("RPLX2_FUZZ_RECTIFIERS");
    std::string Errors;
    LoadFromFolder(XMLRectList, Dir ? Dir : RPLX2_FUZZ_RECTIFIER_DIR, Errors);
}
