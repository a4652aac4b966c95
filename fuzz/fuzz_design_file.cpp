// libFuzzer target: the design-file reader over arbitrary bytes. Reading may refuse the data
// with an exception; it must never crash, hang or leak.
#include "FuzzLibrary.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uInteraction.h"
#include "uRectFile.h"
#include "uStream.h"
#include "uXMLRectList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartWithShippedLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    std::istringstream In(std::string(reinterpret_cast<const char*>(Data), Size));
    TValueReader Reader(In);
    TBlocks Blocks;
    try {
        ReadDesign(Blocks, Reader);
    } catch (const std::exception&) {
        return 0;
    }
    // What was read must write back and read again to the same bytes.
    std::ostringstream Out;
    TValueWriter Writer(Out);
    WriteDesign(Blocks, Writer);
    std::istringstream Again(Out.str());
    TValueReader Reader2(Again);
    TBlocks Copy;
    ReadDesign(Copy, Reader2);
    std::ostringstream Out2;
    TValueWriter Writer2(Out2);
    WriteDesign(Copy, Writer2);
    if (Out2.str() != Out.str()) std::abort();
    return 0;
}
