/*
 * Exercises a TBlocks chain from building through selection and editing to saving, with Google
 * Test. Most tests spell the chain as a string of letters, one per block, build it into the shared
 * Blocks and read it back through Letters() or Names(). Pickers, dialogs and message boxes are
 * replaced by Fake: a test queues the answers first, runs the command, then inspects the recorded
 * messages and dialogs. An edit acts on Blocks.Selected, so the selection has to be set again
 * before each command, because an accepted edit clears it. Illegal chains can be built too, since
 * the legality rules are applied by the edit commands.
 */
#include "Chains.h"
#include "uDesignFile.h"

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Gives a view of the blocks in the same order without taking ownership. The pointers stay valid
// only as long as the vector passed in, so that vector must outlive every use of the result.
std::vector<TBlock*> Raw(const std::vector<std::unique_ptr<TBlock>>& Owned) {
    std::vector<TBlock*> List;
    for (const auto& B : Owned)
        List.push_back(B.get());
    return List;
}

// Judges loose blocks that never enter Blocks. "SCTI" fails because a tap stands right before the
// load, while "SCTRI" passes with a filter between them. "SRCI" is refused although each
// neighbouring pair is legal by class type, so the chain check must know more than the pair table
// below.
TEST_F(TChainTest, LegalityOfCandidateChains) {
    struct {
        const char* Chain;
        bool Legal;
    } const Cases[] = {
        {"SCRI", true}, {"SRCI", false}, // a plain C only directly after the source
        {"STI", false}, {"SCTRI", true}, {"SCTTI", false}, {"SI", true},    {"SCTI", false},
        {"SLI", true},  {"SLCI", false}, {"SRTRZ", true},  {"SCCI", false}, {"SZ", true},
    };
    for (const auto& C : Cases) {
        std::vector<std::unique_ptr<TBlock>> Owned;
        for (const char* P = C.Chain; *P; ++P)
            Owned.push_back(MakeBlock(*P));
        EXPECT_EQ(TBlocks::IsLegalChain(Raw(Owned)), C.Legal) << C.Chain;
    }
}

// The row is the left block's type and the column the right one's. Expected[2][3] is false, so
// tap-load is illegal, while Expected[0][3] lets a source feed a load directly. Row 3 is all true,
// so the pair check does not keep the load at the end; that is left to other checks.
TEST_F(TChainTest, PairRulesAndClassTypes) {
    // 0 source, 1 filter, 2 tap, 3 load; source-load is checked before anything else.
    const bool Expected[4][4] = {{true, true, false, true},
                                 {true, true, true, true},
                                 {true, true, false, false},
                                 {true, true, true, true}};
    for (int L = 0; L < 4; ++L)
        for (int R = 0; R < 4; ++R)
            EXPECT_EQ(TBlocks::IsLegalPair(L, R), Expected[L][R]);
    const std::pair<char, int> Types[] = {{'S', 0}, {'D', 0}, {'C', 1}, {'R', 1},
                                          {'L', 1}, {'T', 2}, {'I', 3}, {'Z', 3}};
    for (auto [Letter, Type] : Types)
        EXPECT_EQ(TBlocks::GetClassType(MakeBlock(Letter).get()), Type);
}

TEST_F(TChainTest, UnknownBlockClassIsAnInternalError) {
    // A class of its own that no description names.
    struct TStray : TBlockLoadR {
        // By inheritance this is a resistive load, yet the lookup must still refuse it: deriving
        // from a known block class is not enough to get a type.
        TStray() : TBlockLoadR(1) {}
        std::string ClassName() const override { return "TStray"; }
    } Stray;
    // Two things are checked on one call: the inner catch compares the text, and its rethrow lets
    // EXPECT_THROW check the exception type. Without the rethrow the outer check would see no
    // exception and fail.
    EXPECT_THROW(
        {
            try {
                TBlocks::GetClassType(&Stray);
            } catch (const std::exception& E) {
                EXPECT_STREQ(E.what(), "Unhandled class type in TBlocks::GetClassType");
                throw;
            }
        },
        std::logic_error);
}

TEST_F(TChainTest, ElementsAreNumberedPerPrefixInChainOrder) {
    Build("SCI");
    EXPECT_EQ(Names(), (std::vector<std::string>{"T1", "D1", "C1", "I1"}));
    Blocks.Clear();
    // Each prefix has its own counter. The source gives two names, the ten RC filters two each and
    // the load one: 2 + 20 + 1 = 23. Filter k has its resistor at index 2k and its capacitor at 2k
    // + 1, so the tenth pair is at 20 and 21.
    Build("BRRRRRRRRRRZ");
    const auto N = Names();
    // ASSERT rather than EXPECT, because the fixed indices below would run past the end of a
    // shorter list.
    ASSERT_EQ(N.size(), 23u);
    EXPECT_EQ(N[0], "T1");
    EXPECT_EQ(N[1], "BR1");
    EXPECT_EQ(N[2], "R1");
    EXPECT_EQ(N[3], "C1");
    EXPECT_EQ(N[20], "R10");
    EXPECT_EQ(N[21], "C10");
    EXPECT_EQ(N[22], "R11"); // the load resistor counts with the series resistors
}

TEST_F(TChainTest, LinksNeighboursAfterEveryListChange) {
    Build("SCRI");
    // The ends of the chain have null links: the first block has no PrevBlock and the last no
    // NextBlock.
    for (int i = 0; i < Blocks.Count(); ++i) {
        EXPECT_EQ(Blocks.Block(i)->PrevBlock, i ? Blocks.Block(i - 1) : nullptr);
        EXPECT_EQ(Blocks.Block(i)->NextBlock,
                  i + 1 < Blocks.Count() ? Blocks.Block(i + 1) : nullptr);
    }
    // Removes the C filter straight from the list, without the checks of PerformDelete. The old
    // block 2 moves to index 1, and both sides of the gap must be joined again or a walk along the
    // links would reach a deleted block.
    Blocks.Delete(1);
    EXPECT_EQ(Blocks.Block(0)->NextBlock, Blocks.Block(1));
    EXPECT_EQ(Blocks.Block(1)->PrevBlock, Blocks.Block(0));
}

// Loading silences only the listener. The chain still renumbers itself as blocks arrive, so names
// are already right when loading ends, and one NotifyChange then reports the whole load as a
// single change.
TEST_F(TChainTest, OnChangeIsQuietWhileLoading) {
    int Changes = 0;
    Blocks.OnChange = [&](TBlocks*, const TChainEdit*) { ++Changes; };
    Blocks.Loading = true;
    Build("SCI");
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(Names()[0], "T1"); // renumbering still happens
    Blocks.Loading = false;
    Blocks.NotifyChange();
    EXPECT_EQ(Changes, 1);
}

// A name that isn't found gives null from FindElement, but the statistics methods turn the same
// miss into a runtime_error that carries the name as it was asked for.
TEST_F(TChainTest, FindElementIsCaseSensitive) {
    Build("SCI");
    EXPECT_EQ(Blocks.FindElement("C1"), Blocks.Block(1)->ElementAt(0));
    EXPECT_EQ(Blocks.FindElement("c1"), nullptr);
    double Min, Max, Diff, Mean, RMS;
    try {
        Blocks.GetVoltageStats("c1", nullptr, Min, Max, Diff, Mean, RMS);
        // FAIL() records the failure and returns from the test; it doesn't throw here, so the
        // catch below can't mistake it for the expected error.
        FAIL();
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "Element c1 not found");
    }
    EXPECT_THROW(Blocks.GetCurrentStats("X9", nullptr, Min, Max, Diff, Mean, RMS),
                 std::runtime_error);
}

// ---- Pointing ----

TEST_F(TChainTest, SelectAtLetsTheNextBlockWinWhereHitRectanglesOverlap) {
    Build("SCI"); // source 0..99, C filter 100..187, load 188..257
    const TSelectable* Capacitor = Blocks.Block(1)->ElementAt(0);
    const TSelectable* Sink = Blocks.Block(2)->ElementAt(0);
    // The capacitor's rectangle runs from 105,68 to 213,93 and so reaches past the load's left
    // edge at 188. At x 189 both the capacitor and the load's picture are hit; the later block
    // wins even though none of its elements is there, and the block itself is then selected.
    struct {
        int X, Y;
        const TSelectable* Expected;
    } const Cases[] = {
        {150, 80, Capacitor},                    // inside the C filter only
        {200, 80, Sink},                         // capacitor area reaches over the load's sink
        {189, 80, Blocks.Block(2)},              // over the load's picture but outside its sink
        {105, 68, Capacitor},                    // top-left corner, edges included
        {213, 93, Sink},                         // capacitor's bottom-right corner, load wins
        {90, 35, Blocks.Block(0)->ElementAt(1)}, // rectifier corner
    };
    for (const auto& C : Cases) {
        Blocks.SelectAt(C.X, C.Y);
        EXPECT_EQ(Blocks.Selected, C.Expected) << C.X << "," << C.Y;
        // Counts highlight flags over all blocks and their elements, each bool adding 0 or 1. A
        // total of 1 shows that the previous row's highlight was cleared and that a block is not
        // flagged along with its element.
        int Flagged = 0;
        for (int i = 0; i < Blocks.Count(); ++i) {
            Flagged += Blocks.Block(i)->Selected();
            for (int e = 0; e < Blocks.Block(i)->ElementCount(); ++e)
                Flagged += Blocks.Block(i)->ElementAt(e)->Selected();
        }
        EXPECT_EQ(Flagged, 1);
    }
}

// The chain ends at x 257, so 400 hits nothing. Such a click leaves the selection alone; only
// DeselectAll drops it, clearing both the pointer and the object's own flag.
TEST_F(TChainTest, PointingAtEmptySpaceKeepsTheSelection) {
    Build("SCI");
    int Redraws = 0;
    Blocks.OnRedraw = [&](TBlocks*) { ++Redraws; };
    Blocks.SelectAt(150, 80);
    const TSelectable* Before = Blocks.Selected;
    // Only some redraw is required here, not a fixed number; the counter is then reset so that the
    // next two clicks can be held to exactly none.
    EXPECT_GT(Redraws, 0);
    Redraws = 0;
    Blocks.SelectAt(400, 80);
    Blocks.SelectAt(150, 80); // same object again: no change, no redraw
    EXPECT_EQ(Blocks.Selected, Before);
    EXPECT_EQ(Redraws, 0);
    Blocks.DeselectAll();
    EXPECT_EQ(Blocks.Selected, nullptr);
    EXPECT_FALSE(Before->Selected());
}

// ---- Structural edits ----

TEST_F(TChainTest, DeleteRules) {
    // A row whose After equals its Chain expects a refusal. Deleting index 3 of "SCTRI" would give
    // "SCTI" with the tap next to the load, so it stays, whereas "SCRI" without its C is the legal
    // "SRI".
    struct {
        const char* Chain;
        int Index;
        const char* After;
    } const Cases[] = {
        {"SRI", 1, "SI"},                          // source directly followed by the load is legal
        {"SCRI", 1, "SRI"}, {"SCTRI", 3, "SCTRI"}, // would leave tap-load
        {"SRI", 0, "SRI"},                         // never the source
        {"SRI", 2, "SRI"},                         // never the load
        {"SI", 1, "SI"},
    };
    for (const auto& C : Cases) {
        Blocks.Clear();
        Fake.Messages.clear();
        Build(C.Chain);
        Blocks.Selected = Blocks.Block(C.Index);
        Blocks.PerformDelete();
        EXPECT_EQ(Letters(), C.After) << C.Chain << " delete " << C.Index;
        // Chain is wrapped in std::string so that the text is compared; two const char pointers
        // would be compared by address.
        const bool Refused = std::string(C.Chain) == C.After;
        ASSERT_EQ(Fake.Messages.size(), Refused ? 1u : 0u) << C.Chain;
        if (Refused) {
            EXPECT_EQ(Fake.Messages[0].Text,
                      "Sorry, deleting this block would create an illegal combination");
            EXPECT_NE(Blocks.Selected, nullptr); // selection unchanged
        } else {
            // The deleted block was the selected one, so the selection must be cleared or it would
            // point at a block that is gone.
            EXPECT_EQ(Blocks.Selected, nullptr);
        }
    }
}

TEST_F(TChainTest, RefusalsUseTheInformationBoxWithHelp) {
    Build("SCRI");
    Blocks.Selected = Blocks.Block(2);
    // The answer has to be queued before the command, as an empty queue counts as a cancelled
    // picker. Here the change would turn "SCRI" into "SCCI", which is refused only after the
    // choice is made.
    Fake.FilterAnswers.push_back(TFilterChoice::C);
    Blocks.PerformChange(); // a C filter in the second filter place
    ASSERT_EQ(Fake.Messages.size(), 1u);
    const auto& M = Fake.Messages[0];
    EXPECT_EQ(M.Caption, "Error");
    EXPECT_EQ(M.Text, "Sorry, changing this block would create an illegal combination");
    EXPECT_EQ(M.Icon, TMsgIcon::Information);
    EXPECT_EQ(M.Buttons, TMsgButtons::OKHelp);
    EXPECT_EQ(M.HelpKeyword, "rplx2help/legal_block_combinations.html");
    EXPECT_EQ(Letters(), "SCRI");
    // A refusal keeps the selection, unlike a cancelled picker, which clears it.
    EXPECT_EQ(Blocks.Selected, Blocks.Block(2));
}

TEST_F(TChainTest, ChangeReplacesWithinTheFamilyAndRenumbers) {
    Build("SRI");
    int Changes = 0;
    Blocks.OnChange = [&](TBlocks*, const TChainEdit*) { ++Changes; };
    Blocks.Selected = Blocks.Block(2);
    Fake.LoadAnswers.push_back(TLoadChoice::Resistive);
    Blocks.PerformChange();
    EXPECT_EQ(Letters(), "SRZ");
    // The new load brings a resistor, which is numbered after the filter's R1 and so becomes R2;
    // the old load's I1 disappears.
    EXPECT_EQ(Names(), (std::vector<std::string>{"T1", "D1", "R1", "C1", "R2"}));
    EXPECT_EQ(Blocks.Selected, nullptr);
    // The replacement is a new object, so it needs its Parent and its neighbour's link set just as
    // the old block had them.
    EXPECT_EQ(Blocks.Block(2)->Parent, &Blocks);
    EXPECT_EQ(Blocks.Block(1)->NextBlock, Blocks.Block(2));
    EXPECT_GE(Changes, 1);

    // The first change cleared the selection, so the source has to be selected before the second
    // one.
    Blocks.Selected = Blocks.Block(0);
    Fake.SourceAnswers.push_back(TSourceChoice::BRVT);
    Blocks.PerformChange();
    EXPECT_EQ(Blocks.Block(0)->ClassName(), "TBlockSourceBRT");
    EXPECT_EQ(Names()[1], "BR1");
}

// Every accepted edit notifies the listener once, naming itself, and returns what it
// notified; a refused or cancelled edit notifies nothing and returns nothing.
TEST_F(TChainTest, EveryAcceptedEditNamesItselfToTheChangeListener) {
    // The cases run in order on this one chain and depend on each other. The accepted block edits
    // take it from SCRI to SCLRI, SCLI and SCRI again, then swap the source and finally the load,
    // giving SCRZ.
    Build("SCRI");
    std::vector<std::string> Seen;
    // A notification without an edit is recorded as "?", so it shows up as a mismatch instead of
    // dereferencing null.
    Blocks.OnChange = [&](TBlocks*, const TChainEdit* E) { Seen.push_back(E ? E->Name : "?"); };
    struct TCase {
        std::function<std::optional<TChainEdit>()> Edit;
        std::vector<std::string> Names;
    };
    auto Select = [this](int I) { Blocks.Selected = Blocks.Block(I); };
    // Every selection is made inside its lambda, when the case runs, not when the table is built.
    // Earlier cases replace blocks, so pointers taken now would be stale by then.
    const std::vector<TCase> Cases = {
        {[&] {
             Select(2);
             Fake.FilterAnswers.push_back(TFilterChoice::LC);
             return Blocks.PerformInsert();
         },
         {"Insert LC Filter Section"}},
        {[&] {
             Select(3);
             return Blocks.PerformDelete();
         },
         {"Delete RC Filter Section"}},
        {[&] {
             // A change is named after the block that was there before: the LC section is replaced
             // by an RC one, and the edit still says LC. An insert is named after the new block.
             Select(2);
             Fake.FilterAnswers.push_back(TFilterChoice::RC);
             return Blocks.PerformChange();
         },
         {"Change LC Filter Section"}},
        {[&] {
             Select(0);
             Fake.SourceAnswers.push_back(TSourceChoice::VDVT);
             return Blocks.PerformChange();
         },
         {"Change Fullwave (SS)"}},
        {[&] {
             // EditSelected on a block acts as a change and asks the picker; on an element, as in
             // the next case, it opens the element's dialog.
             Select(3);
             Fake.LoadAnswers.push_back(TLoadChoice::Resistive);
             return Blocks.EditSelected();
         },
         {"Change Load"}},
        {[&] {
             // C3 exists only since the source was changed: the C and RC filters supply just two
             // capacitors, so the doubler source must add to the count.
             Blocks.Selected = Blocks.FindElement("C3");
             Fake.DialogValues.push_back({3.3e-5});
             return Blocks.EditSelected();
         },
         {"Edit C3"}},
        {[&] {
             Blocks.Selected = Blocks.FindElement("C3");
             return Blocks.EditSelected();
         },
         {}}, // confirmed without a change

        {[&] {
             Select(0);
             return Blocks.PerformDelete();
         },
         {}},
        {[&] {
             Select(1);
             return Blocks.PerformChange();
         },
         {}}, // picker cancelled
        {[&] {
             // A tap left of the load would make a tap-load pair, so this insert is refused.
             Select(3);
             Fake.FilterAnswers.push_back(TFilterChoice::Tap);
             return Blocks.PerformInsert();
         },
         {}},
        {[&] {
             // The cancel result stays set in Fake and nothing in the loop resets it, so this case
             // stands last; a dialog edit placed after it would be cancelled too.
             Fake.DialogResult = TModalResult::Cancel;
             Blocks.Selected = Blocks.FindElement("R1");
             return Blocks.EditSelected();
         },
         {}},
    };
    for (size_t i = 0; i < Cases.size(); ++i) {
        SCOPED_TRACE(i);
        Seen.clear();
        const std::optional<TChainEdit> Edit = Cases[i].Edit();
        EXPECT_EQ(Seen, Cases[i].Names);
        EXPECT_EQ(Edit ? std::vector<std::string>{Edit->Name} : std::vector<std::string>{},
                  Cases[i].Names);
    }
    EXPECT_EQ(Letters(), "SCRZ");
    EXPECT_EQ(Blocks.Block(0)->ClassName(), "TBlockSourceVDT");
}

TEST_F(TChainTest, BlockCaptionsAreThePictureCaptions) {
    // Four sources and two loads in one row, which no legal design has; the chain only serves to
    // get one block per letter. Both load kinds share the caption "Load".
    Build("SVBDCRLTIZ");
    std::vector<std::string> Captions;
    for (int i = 0; i < Blocks.Count(); ++i)
        Captions.push_back(TBlocks::BlockCaption(Blocks.Block(i)));
    EXPECT_EQ(Captions,
              (std::vector<std::string>{"Fullwave (SS)", "Fullwave (VT)", "Bridge (SS)",
                                        "Voltage doubler (SS)", "C Filter", "RC Filter Section",
                                        "LC Filter Section", "Current Tap", "Load", "Load"}));
}

// The in-memory design file is the file's exact bytes, and reading it back rebuilds the chain;
// bytes that are no design leave the chain as it was.
TEST_F(TChainTest, DesignBytesRoundTripExactly) {
    Build("DLTRZ");
    const std::string Bytes = SaveDesignBytes(Blocks);
    // Pins the first ten bytes, two control bytes and eight characters. The hex escape ends at the
    // R because that is no hex digit.
    EXPECT_EQ(Bytes.substr(0, 10), std::string("\x06\x08RPLX2-00"));
    TBlocks Other;
    LoadDesignBytes(Other, Bytes);
    // Saving the loaded copy must give the same bytes, so nothing stored is lost or altered on the
    // way through a second chain.
    EXPECT_EQ(SaveDesignBytes(Other), Bytes);
    EXPECT_EQ(Other.Block(1)->Parent, &Other);
    std::vector<std::string> Names;
    Other.GetElementNames(Names);
    EXPECT_EQ(Names, this->Names());
    // Cutting off the last three bytes makes the load throw. Other must then still hold the
    // earlier design, and Loading must be false again, or its listener would stay silent from then
    // on.
    EXPECT_THROW(LoadDesignBytes(Other, Bytes.substr(0, Bytes.size() - 3)), std::exception);
    EXPECT_EQ(SaveDesignBytes(Other), Bytes);
    EXPECT_FALSE(Other.Loading);
}

TEST_F(TChainTest, CancelledPickerLeavesTheChainAndClearsTheSelection) {
    Build("SRI");
    // Change and insert must treat a cancel alike, so both run through a pointer to member.
    // Selected and the block's own flag are set separately, since the test has to see both of them
    // cleared.
    for (auto Op : {&TBlocks::PerformChange, &TBlocks::PerformInsert}) {
        Blocks.Selected = Blocks.Block(1);
        Blocks.Block(1)->SetSelected(true);
        (Blocks.*Op)(); // the fake answers every picker with cancel
        EXPECT_EQ(Letters(), "SRI");
        EXPECT_EQ(Blocks.Selected, nullptr);
        EXPECT_FALSE(Blocks.Block(1)->Selected()); // no highlight left behind
    }
    // Cancelling is not an error, so no message box may appear.
    EXPECT_TRUE(Fake.Messages.empty());
}

TEST_F(TChainTest, InsertPutsTheNewFilterLeftOfTheSelection) {
    Build("SCI");
    // The load is at index 2. The new filter takes that index and pushes the load to 3, which is
    // why Parent is checked on block 2 below.
    Blocks.Selected = Blocks.Block(2);
    Blocks.Block(2)->SetSelected(true);
    Fake.FilterAnswers.push_back(TFilterChoice::RC);
    Blocks.PerformInsert();
    EXPECT_EQ(Letters(), "SCRI");
    EXPECT_EQ(Blocks.Selected, nullptr);
    EXPECT_EQ(Blocks.Block(2)->Parent, &Blocks);
    // The load the insert was asked on is no longer highlighted, as nothing is selected.
    for (int i = 0; i < Blocks.Count(); ++i)
        EXPECT_FALSE(Blocks.Block(i)->Selected()) << i;

    // A filter left of the source could never run.
    Blocks.Selected = Blocks.Block(0);
    // The pair table allows a filter before a source, so this refusal has to come from a check on
    // the chain as a whole.
    Fake.FilterAnswers.push_back(TFilterChoice::RC);
    Blocks.PerformInsert();
    EXPECT_EQ(Letters(), "SCRI");
    ASSERT_EQ(Fake.Messages.size(), 1u);
    EXPECT_EQ(Fake.Messages[0].Text,
              "Sorry, inserting this block would create an illegal combination");

    // Two taps in a row.
    Blocks.Clear();
    Build("SCTRI");
    // Block 3 is the RC filter, so a tap put left of it would directly follow the tap at index 2.
    Blocks.Selected = Blocks.Block(3);
    Fake.FilterAnswers.push_back(TFilterChoice::Tap);
    Blocks.PerformInsert();
    EXPECT_EQ(Letters(), "SCTRI");
}

TEST_F(TChainTest, InsertStopsAtTwentyOneBlocks) {
    // One source, one C filter, 18 RC filters and one load make 1 + 1 + 18 + 1 = 21 blocks,
    // exactly the limit.
    Build("SC" + std::string(18, 'R') + "I");
    ASSERT_EQ(Blocks.Count(), 21);
    Blocks.Selected = Blocks.Block(20);
    Fake.FilterAnswers.push_back(TFilterChoice::RC);
    Blocks.PerformInsert();
    EXPECT_EQ(Blocks.Count(), 21);
    ASSERT_EQ(Fake.Messages.size(), 1u);
    // Refused before the picker opens, naming the limit.
    EXPECT_EQ(Fake.FilterAnswers.size(), 1u);
    EXPECT_EQ(Fake.Messages[0].Text,
              "Sorry, a design holds at most 21 blocks, so no block can be inserted");
    EXPECT_EQ(Fake.Messages[0].HelpKeyword, "rplx2help/legal_block_combinations.html");
    Fake.FilterAnswers.clear();

    // Deleting one RC filter leaves 20 blocks with the load at index 19. The insert is then
    // accepted and fills the chain to 21 again, so the limit itself is allowed and the message
    // count stays at the one earlier refusal.
    Blocks.Selected = Blocks.Block(2);
    Blocks.PerformDelete();
    Blocks.Selected = Blocks.Block(19);
    Fake.FilterAnswers.push_back(TFilterChoice::RC);
    Blocks.PerformInsert();
    EXPECT_EQ(Blocks.Count(), 21);
    EXPECT_EQ(Fake.Messages.size(), 1u);
}

TEST_F(TChainTest, EditCommandsNeedABlockSelected) {
    Build("SCI");
    // With an element selected instead of a block, the three structural commands do nothing and
    // show no message. EditSelected does accept elements, so its empty case is a null selection.
    Blocks.Selected = Blocks.Block(1)->ElementAt(0);
    Blocks.PerformDelete();
    Blocks.PerformInsert();
    Blocks.PerformChange();
    EXPECT_EQ(Letters(), "SCI");
    EXPECT_TRUE(Fake.Messages.empty());
    Blocks.Selected = nullptr;
    Blocks.EditSelected();
    EXPECT_TRUE(Fake.DialogsOpened.empty());
}

TEST_F(TChainTest, RunCommandDispatchesTheMenuCommands) {
    Build("SRI");
    Blocks.Selected = Blocks.Block(1);
    Blocks.RunCommand(TMenuCommand::Delete);
    EXPECT_EQ(Letters(), "SI");
    // The delete cleared the selection and moved the load to index 1, so it is selected anew; the
    // LC filter then goes in to its left.
    Blocks.Selected = Blocks.Block(1);
    Fake.FilterAnswers.push_back(TFilterChoice::LC);
    Blocks.RunCommand(TMenuCommand::Insert);
    EXPECT_EQ(Letters(), "SLI");
}

TEST_F(TChainTest, SweepCommandHandsTheSelectedElementToTheListener) {
    Build("SRI");
    std::vector<std::string> Asked;
    Blocks.RunCommand(TMenuCommand::Sweep); // no listener, nothing selected
    Blocks.OnSweep = [&](const TElement& E) { Asked.push_back(E.Name); };
    // Element 1 of an RC filter is its capacitor, C1. Of the four sweep commands only the one run
    // with this selection may reach the listener, so Asked ends with a single name.
    Blocks.Selected = Blocks.Block(1)->Elements[1].get();
    Blocks.RunCommand(TMenuCommand::Sweep);
    // A block has no value of its own to sweep.
    Blocks.Selected = Blocks.Block(1);
    Blocks.RunCommand(TMenuCommand::Sweep);
    Blocks.Selected = nullptr;
    Blocks.RunCommand(TMenuCommand::Sweep);
    EXPECT_EQ(Asked, (std::vector<std::string>{"C1"}));
    EXPECT_EQ(Letters(), "SRI");
}

TEST_F(TChainTest, SelectedBlockOutsideTheChainIsAnInternalError) {
    Build("SRI");
    // The stray is an ordinary RC filter that was never added to Blocks. A selection the chain
    // can't find is a programming error, so it throws logic_error instead of showing the refusal
    // box meant for users.
    auto Stray = MakeBlock('R');
    Blocks.Selected = Stray.get();
    EXPECT_THROW(Blocks.PerformDelete(), std::logic_error);
    EXPECT_THROW(Blocks.PerformInsert(), std::logic_error);
    EXPECT_THROW(Blocks.PerformChange(), std::logic_error);
    // Runs the call again only to read its text; that it throws at all is already checked above.
    try {
        Blocks.PerformDelete();
    } catch (const std::exception& E) {
        EXPECT_STREQ(E.what(), "Internal error in TBlocks::PerformDelete()");
    }
}

// ---- Element edits ----

TEST_F(TChainTest, EditingAnElementWritesIntoItsBlock) {
    Build("SLI");
    int Changes = 0;
    Blocks.OnChange = [&](TBlocks*, const TChainEdit*) { ++Changes; };
    // The cast holds because the letter L builds a TBlockFilterLC. Capacitor is the selectable
    // element, while Capacitance and ESR are the block's own fields, which the dialog's two values
    // reach in that order.
    auto* LC = static_cast<TBlockFilterLC*>(Blocks.Block(1));
    Blocks.Selected = LC->Capacitor;
    Fake.DialogValues.push_back({1e-4, 0.7});
    Blocks.EditSelected();
    EXPECT_EQ(Fake.DialogsOpened.back(), "Capacitor");
    EXPECT_EQ(LC->Capacitance, 1e-4);
    EXPECT_EQ(LC->ESR, 0.7);
    EXPECT_EQ(Changes, 1);

    // A cancelled dialog still opens and is recorded, but the change count must stay at 1.
    Fake.DialogResult = TModalResult::Cancel;
    Blocks.Selected = LC->Inductor;
    Blocks.EditSelected();
    EXPECT_EQ(Fake.DialogsOpened.back(), "Inductor");
    EXPECT_EQ(Changes, 1);
}

TEST_F(TChainTest, EditOpensTheDialogOfTheKind) {
    Build("STZ");
    // One element for each kind of dialog. Edit is called on the element itself, so no selection
    // is needed, and the illegal tap-load chain doesn't matter.
    const std::pair<TElement*, const char*> Cases[] = {
        {Blocks.Block(0)->ElementAt(0), "Transformer"},
        {Blocks.Block(0)->ElementAt(1), "Rectifier"},
        {Blocks.Block(1)->ElementAt(0), "CC"},
        {Blocks.Block(2)->ElementAt(0), "Resistor"},
    };
    for (auto [E, Dialog] : Cases) {
        // On OK the rectifier takes its name from the dialog, so Fake is given the name it already
        // has.
        Fake.DialogRectName = "1N4007";
        E->Edit();
        EXPECT_EQ(Fake.DialogsOpened.back(), Dialog);
    }
    // A kind for which Edit has no dialog, made by hand to reach its fallback. That must throw,
    // not open some other dialog.
    TElement Odd(Blocks.Block(2), static_cast<TElementKind>(7), "X", 0, 0, 0, false, {});
    try {
        Odd.Edit();
        FAIL();
    } catch (const std::logic_error& E) {
        EXPECT_STREQ(E.what(), "No property editor defined in TElement::Edit()");
    }
}

TEST_F(TChainTest, RectifierDialogChangesNameAndEntryOnlyOnOK) {
    Build("SCI");
    TElement* D = Blocks.Block(0)->ElementAt(1);
    // Name and entry belong together: the entry is looked up under the same name that the dialog
    // returns, and after OK the element must point at that very object in the list.
    TXMLRectEntry* Valve = XMLRectList.RectObject("5AR4");
    Fake.DialogRectName = "5AR4";
    Fake.DialogRectEntry = Valve;
    // Fake already offers the new rectifier here, so an edit that ignored the cancel would show up
    // as a changed name.
    Fake.DialogResult = TModalResult::Cancel;
    D->Edit();
    EXPECT_EQ(D->RectName, "1N4007");
    Fake.DialogResult = TModalResult::OK;
    D->Edit();
    EXPECT_EQ(D->RectName, "5AR4");
    EXPECT_EQ(D->RectEntry, Valve);
}

TEST_F(TChainTest, UnusedValueReferencesShareOneReadOnlyZero) {
    Build("SZ");
    TElement* Transformer = Blocks.Block(0)->ElementAt(0);
    TElement* Load = Blocks.Block(1)->ElementAt(0);
    // Value references that an element doesn't use all lead to one shared zero, while Value1 of
    // the transformer leads straight to the block's TransformerVoltage, so writing it changes the
    // block.
    EXPECT_EQ(&Transformer->Value2.Ref(), &Load->Value4.Ref());
    EXPECT_EQ(&Transformer->Value1.Ref(),
              &static_cast<TBlockSource*>(Blocks.Block(0))->TransformerVoltage);
    // A write to an unused value must be dropped. If it were stored, the 5 would also appear as
    // the transformer's Value2, because both read the same zero.
    Load->Value4.Set(5);
    EXPECT_EQ(Transformer->Value2.Get(), 0.0);
    // The first dialog value reaches Resistance; Value4 must still read 0 afterwards.
    Fake.DialogValues.push_back({470, 3});
    Load->Edit();
    EXPECT_EQ(static_cast<TBlockLoadR*>(Blocks.Block(1))->Resistance, 470);
    EXPECT_EQ(Load->Value4.Get(), 0.0);
}

} // namespace
