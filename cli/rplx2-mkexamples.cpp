// rplx2-mkexamples: writes the shipped example designs, so data/examples/ can be rebuilt and
// checked byte for byte.  Usage: rplx2-mkexamples RECTIFIER_DIR OUTPUT_DIR
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uInteraction.h"
#include "uRectFile.h"
#include "uXMLRectList.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TChain = std::vector<std::unique_ptr<TBlock>>;

template <class T, class... A> void Put(TChain& C, A... Args) {
    C.push_back(std::make_unique<T>(Args...));
}

struct TExample {
    const char* FileName;
    std::function<TChain()> Build;
};

// Values are those a designer would start from for each kind of amplifier.
const std::vector<TExample> Examples = {
    // Push-pull output stage on a 5AR4 full-wave valve rectifier. The choke-input filter
    // keeps the rectifier's peak current low; the second LC section cleans up the ripple.
    {"valve-fullwave-choke-input-pushpull.rpx",
     [] {
         TChain C;
         Put<TBlockSourceFWT>(C, std::string("5AR4"), 375.0, 60.0);
         Put<TBlockFilterLC>(C, 10.0, 120.0, 47e-6, 1.0);
         Put<TBlockFilterLC>(C, 2.0, 60.0, 100e-6, 0.5);
         Put<TBlockLoadR>(C, 2900.0);
         return C;
     }},
    // Capacitor-input EZ81 supply for a small amplifier: the output stage draws from the first
    // RC node, each preamp stage from its own further decoupled node. The winding's 120 ohm
    // and the 33u reservoir keep the switch-on surge and the charging of the first RC node
    // within the valve's 1.8 A surge and 0.45 A repetitive peak ratings.
    {"valve-cap-input-rc-decoupling-preamp.rpx",
     [] {
         TChain C;
         Put<TBlockSourceFWT>(C, std::string("EZ81"), 250.0, 120.0);
         Put<TBlockFilterC>(C, 33e-6, 1.5);
         Put<TBlockFilterRC>(C, 470.0, 47e-6, 1.0);
         Put<TBlockFilterT>(C, 0.06, 0.06, 0.0);
         Put<TBlockFilterRC>(C, 4700.0, 47e-6, 2.0);
         Put<TBlockFilterT>(C, 0.004, 0.004, 0.0);
         Put<TBlockFilterRC>(C, 10000.0, 22e-6, 3.0);
         Put<TBlockLoadI>(C, 0.002, 0.002, 0.0);
         return C;
     }},
    // Low-voltage bridge with a CRC filter for a solid-state stage drawing about 1 A.
    {"solid-state-bridge-crc.rpx",
     [] {
         TChain C;
         Put<TBlockSourceBRS>(C, std::string("1N5408"), 18.0, 0.4);
         Put<TBlockFilterC>(C, 4700e-6, 0.03);
         Put<TBlockFilterRC>(C, 0.47, 4700e-6, 0.03);
         Put<TBlockLoadR>(C, 22.0);
         return C;
     }},
    // Solid-state voltage doubler from a 120 V winding, RC-filtered, about 100 mA.
    {"solid-state-voltage-doubler.rpx",
     [] {
         TChain C;
         Put<TBlockSourceVDS>(C, std::string("1N4007"), 120.0, 3.0, 220e-6, 0.5, 220e-6, 0.5);
         Put<TBlockFilterRC>(C, 220.0, 100e-6, 1.0);
         Put<TBlockLoadR>(C, 3300.0);
         return C;
     }},
    // Load step from 0.2 A to 0.8 A at 0.5 s, to see the sag and recovery of a CRC supply.
    {"stepped-load-test.rpx",
     [] {
         TChain C;
         Put<TBlockSourceFWS>(C, std::string("1N5404"), 15.0, 0.8);
         Put<TBlockFilterC>(C, 2200e-6, 0.05);
         Put<TBlockFilterRC>(C, 0.33, 2200e-6, 0.05);
         Put<TBlockLoadI>(C, 0.2, 0.8, 0.5);
         return C;
     }},
    // Half-wave bias supply of a push-pull output stage: small current, heavy RC filtering.
    {"half-wave-bias-supply.rpx",
     [] {
         TChain C;
         Put<TBlockSourceHWS>(C, std::string("1N4007"), 50.0, 10.0);
         Put<TBlockFilterC>(C, 100e-6, 1.0);
         Put<TBlockFilterRC>(C, 10000.0, 47e-6, 2.0);
         Put<TBlockLoadR>(C, 100000.0);
         return C;
     }},
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "Usage: rplx2-mkexamples RECTIFIER_DIR OUTPUT_DIR\n";
        return 2;
    }
    TSilentInteraction UI;
    try {
        std::string Errors;
        LoadFromFolder(XMLRectList, argv[1], Errors);
        if (!Errors.empty()) throw std::runtime_error("Rectifier library errors:\n" + Errors);
        const fs::path Out = argv[2];
        fs::create_directories(Out);
        TBlocks Blocks;
        Blocks.MakeDefault();
        SaveDesignFile(Blocks, Out / "default.rpx");
        for (const TExample& E : Examples) {
            Blocks.Clear();
            for (auto& B : E.Build()) {
                B->Parent = &Blocks;
                Blocks.Add(std::move(B));
            }
            std::vector<TBlock*> List;
            for (int i = 0; i < Blocks.Count(); ++i)
                List.push_back(Blocks.Block(i));
            if (!TBlocks::IsLegalChain(List))
                throw std::logic_error(std::string("Illegal chain in ") + E.FileName);
            SaveDesignFile(Blocks, Out / E.FileName);
        }
        Blocks.Clear();
        XMLRectList.Clear();
    } catch (const std::exception& E) {
        XMLRectList.Clear();
        std::cerr << "rplx2-mkexamples: " << E.what() << "\n";
        return 1;
    }
    return 0;
}
