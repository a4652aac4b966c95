// Small chains built from letters, with a rectifier library that has one part of each type.
#pragma once

#include "Fakes.h"
#include "Globals.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uRemembered.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Turns short strings of letters into block chains and back again. MakeBlock gives each letter one
// block with fixed values, Build appends such blocks to the fixture's chain, and Letters spells
// the chain from the class names. The fixture first fills the global rectifier list with the two
// parts that the source blocks name, and empties it afterwards. The way back is coarser than the
// way there, since every source letter is read back as S.
inline std::unique_ptr<TBlock> MakeBlock(char Letter) {
    switch (Letter) {
    case 'S':
        return std::make_unique<TBlockSourceFWS>("1N4007", 12, 1);
    case 'V':
        return std::make_unique<TBlockSourceFWT>("5AR4", 300, 50);
    case 'B':
        return std::make_unique<TBlockSourceBRS>("1N4007", 12, 1);
    case 'D':
        return std::make_unique<TBlockSourceVDS>("1N4007", 12, 1, 1e-4, 1, 1e-4, 1);
    case 'C':
        return std::make_unique<TBlockFilterC>(0.0047, 0.3);
    case 'R':
        return std::make_unique<TBlockFilterRC>(100, 1e-4, 0.5);
    case 'L':
        return std::make_unique<TBlockFilterLC>(10, 150, 4.7e-5, 2);
    case 'T':
        return std::make_unique<TBlockFilterT>(0.01, 0.01, 0);
    case 'I':
        return std::make_unique<TBlockLoadI>(0.1, 0.1, 0);
    case 'Z':
        return std::make_unique<TBlockLoadR>(1000);
    }
    // A letter without a case throws, so a typing error in a test stops it rather than giving a
    // shorter chain.
    throw std::invalid_argument(std::string("no block for ") + Letter);
}

class TChainTest : public ::testing::Test {
protected:
    // Declared before Blocks, so it is built first and destroyed last: the fake stays installed
    // for the whole life of the chain.
    TFakeInteraction Fake;
    TBlocks Blocks;

    void SetUp() override {
        // The list is global, so entries from elsewhere are dropped before the two known parts go
        // in.
        XMLRectList.Clear();
        auto SS = std::make_unique<TXMLRectEntry>("1N4007");
        auto VT = std::make_unique<TXMLRectEntry>("5AR4");
        // Only the valve gets its type and law set here; the other entry keeps the defaults of
        // TXMLRectEntry.
        VT->type = "VT";
        VT->vlaw = 1.5;
        VT->vfac = 0.0034;
        VT->dres = 0;
        XMLRectList.Add(std::move(SS));
        XMLRectList.Add(std::move(VT));
    }
    void TearDown() override {
        XMLRectList.Clear();
        ResetProcessWideValues();
    }

    // Appends blocks for each letter, as a design file load does.
    void Build(const std::string& Letters) {
        // Blocks is not cleared first, so a second call extends the chain: "SC" and then "Z" gives
        // three blocks.
        for (char L : Letters) {
            auto B = MakeBlock(L);
            // Set before Add, because B gives up the block in the move and can't be used after it.
            B->Parent = &Blocks;
            Blocks.Add(std::move(B));
        }
    }
    // A chain built from "VCRZ" reads back as "SCRZ". An unknown class adds '?', so the text has
    // one letter per block and positions still match.
    std::string Letters() const {
        std::string S;
        for (int i = 0; i < Blocks.Count(); ++i) {
            const std::string N = Blocks.Block(i)->ClassName();
            if (N == "TBlockFilterC")
                S += 'C';
            else if (N == "TBlockFilterRC")
                S += 'R';
            else if (N == "TBlockFilterLC")
                S += 'L';
            else if (N == "TBlockFilterT")
                S += 'T';
            else if (N == "TBlockLoadI")
                S += 'I';
            else if (N == "TBlockLoadR")
                S += 'Z';
            else if (N.rfind("TBlockSource", 0) == 0)
                S += 'S';
            else
                S += '?';
        }
        return S;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> List;
        Blocks.GetElementNames(List);
        return List;
    }
};
