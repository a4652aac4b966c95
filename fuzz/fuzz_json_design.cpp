// libFuzzer target: the JSON design reader over arbitrary text. Reading may refuse the text
// with an exception; it must never crash, hang or leak, and what it accepts is a design the
// design-file reader takes too.
#include "FuzzLibrary.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uInteraction.h"
#include "uJsonDesign.h"
#include "uRectFile.h"
#include "uXMLRectList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartWithShippedLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TBlocks Blocks;
    try {
        DesignFromJson(Blocks, std::string_view(reinterpret_cast<const char*>(Data), Size));
    } catch (const std::exception&) {
        // A refusal leaves the circuit as it was: empty.
        if (Blocks.Count() != 0 || Blocks.Loading) std::abort();
        return 0;
    }
    // The JSON rules are the stricter: an accepted design is a design file the reader takes,
    // and its JSON text reads back to the same text.
    const std::string Json = DesignToJson(Blocks);
    const std::string Bytes = SaveDesignBytes(Blocks);
    TBlocks FromFile;
    LoadDesignBytes(FromFile, Bytes);
    if (DesignToJson(FromFile) != Json) std::abort();
    TBlocks Again;
    DesignFromJson(Again, Json);
    if (DesignToJson(Again) != Json) std::abort();
    return 0;
}
