// Undo and redo of design edits in the main window: exact design-file bytes after every step,
// the Modified flag following the saved state, and the Edit menu itself.
#include "Fakes.h"
#include "UiSupport.h"
#include "WindowFixture.h"
#include "cRenderBox.h"
#include "fRplx2Main.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uRegistry.h"
#include "uRemembered.h"
#include "uResultsPanel.h"
#include "uXMLRectList.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Makes design edits through the window's block chain and checks that undo and redo bring back the
// exact design. A test opens a chain with OpenBlocks, queues answers for the fake pickers and
// dialogs, performs the edit on Blocks, and then compares Bytes() with the bytes kept from earlier
// steps. The undo stack, the Modified flag, the window title and the menu texts are checked
// against the same steps. Answers must be queued before the call that asks for them, and a
// selection must be set before the edit that acts on it.
class UndoTest : public TWindowFixture {
public: // the case table's lambdas drive the fixture
    // The base SetUp and Start come first, as the last line already needs the window. The small
    // run length keeps the simulations of these tests short.
    void SetUp() override {
        TWindowFixture::SetUp();
        Start();
        Window->udSimTime->setValue(10);
    }

    // The chain as a design file would hold it. Two equal results are what these tests mean by the
    // same design.
    std::string Bytes() const { return SaveDesignBytes(Blocks); }

    // Opens a design of the given blocks (letters as below) through the window, so the
    // history starts empty and the design is clean.
    void OpenBlocks(const std::string& Letters) {
        // The chain is built apart from the window, saved and then opened, so the window gets it
        // by its normal way of loading. Letters must be among the cases below, as B gets its block
        // only there; their order is the order of the blocks, so in "SCRI" block 2 is the RC
        // filter.
        TBlocks Temp;
        for (char L : Letters) {
            std::unique_ptr<TBlock> B;
            switch (L) {
            case 'S':
                B = std::make_unique<TBlockSourceFWS>("1N4007", 300, 20);
                break;
            case 'D':
                B = std::make_unique<TBlockSourceVDS>("1N4007", 120, 5, 1e-4, 1, 2e-4, 2);
                break;
            case 'C':
                B = std::make_unique<TBlockFilterC>(4.7e-5, 0.5);
                break;
            case 'R':
                B = std::make_unique<TBlockFilterRC>(220, 1e-4, 0.3);
                break;
            case 'L':
                B = std::make_unique<TBlockFilterLC>(5, 80, 4.7e-5, 2);
                break;
            case 'T':
                B = std::make_unique<TBlockFilterT>(0.01, 0.02, 0.1);
                break;
            case 'I':
                B = std::make_unique<TBlockLoadI>(0.1, 0.1, 0);
                break;
            case 'Z':
                B = std::make_unique<TBlockLoadR>(2000);
                break;
            }
            B->Parent = &Temp;
            Temp.Add(std::move(B));
        }
        // The same file is written again on each call, so a loop can open one design after
        // another. Other tests use this name to check the title and to open the design again.
        const QString Name = UserFile("start.rpx");
        SaveDesignFile(Temp, Name.toStdString());
        // The ASSERT macros return from the function they stand in, so this helper has to return
        // void.
        ASSERT_TRUE(Window->Document->OpenDesign(Name));
        ASSERT_EQ(Blocks.Count(), int(Letters.size()));
        ASSERT_FALSE(Window->UndoStack->canUndo());
        ASSERT_FALSE(Window->Document->Modified);
    }
    TElement* Element(const std::string& Name) const { return Blocks.FindElement(Name); }
    void SelectBlock(int Index) { Blocks.Selected = Blocks.Block(Index); }
    // Values follow the order of the element's dialog: for a capacitor {4.7e-5, 0.5} are the same
    // two numbers the C filter above is built with. An unknown name ends the helper before
    // anything is queued, so no answer is left for a later dialog.
    void EditElement(const std::string& Name, std::vector<double> Values) {
        Blocks.Selected = Element(Name);
        ASSERT_NE(Blocks.Selected, nullptr) << Name;
        Fake.DialogValues.push_back(std::move(Values));
        Blocks.EditSelected();
    }
};

// One accepted edit of each kind: undone it gives the bytes before, redone the bytes after,
// and the menu names it.
TEST_F(UndoTest, EachEditKindUndoesAndRedoesToTheExactBytes) {
    // Start holds the letters for OpenBlocks, Edit performs exactly one edit, and Text is the
    // command's name without the "&Undo " or "&Redo " the menu puts before it.
    struct TCase {
        const char* Start;
        std::function<void(UndoTest&)> Edit;
        QString Text;
    };
    // Each edit must really change the design, so the values typed here differ from those
    // OpenBlocks builds with, such as 330 and 12 against 300 and 20 for T1. The text of a change
    // names the block that was replaced, not its successor: an RC filter turned into an LC one
    // reads "Change RC Filter Section".
    const std::vector<TCase> Cases = {
        {"SCI",
         [](UndoTest& T) {
             T.SelectBlock(2);
             T.Fake.FilterAnswers.push_back(TFilterChoice::RC);
             T.Blocks.PerformInsert();
         },
         "Insert RC Filter Section"},
        {"SCRI",
         [](UndoTest& T) {
             T.SelectBlock(2);
             T.Blocks.PerformDelete();
         },
         "Delete RC Filter Section"},
        {"SCLTRI",
         [](UndoTest& T) {
             T.SelectBlock(3);
             T.Blocks.RunCommand(TMenuCommand::Delete);
         },
         "Delete Current Tap"},
        {"SCI",
         [](UndoTest& T) {
             T.SelectBlock(0);
             T.Fake.SourceAnswers.push_back(TSourceChoice::VDVT);
             T.Blocks.PerformChange();
         },
         "Change Fullwave (SS)"},
        {"SCRI",
         [](UndoTest& T) {
             T.SelectBlock(2);
             T.Fake.FilterAnswers.push_back(TFilterChoice::LC);
             T.Blocks.RunCommand(TMenuCommand::Change);
         },
         "Change RC Filter Section"},
        {"SCI",
         [](UndoTest& T) {
             T.SelectBlock(2);
             T.Fake.LoadAnswers.push_back(TLoadChoice::Resistive);
             T.Blocks.EditSelected(); // a double click on a block changes it
         },
         "Change Load"},
        {"SCI",
         [](UndoTest& T) {
             T.EditElement("T1", {330, 12});
         },
         "Edit T1"},
        {"SCRI",
         [](UndoTest& T) {
             T.EditElement("C2", {1e-4, 0.25});
         },
         "Edit C2"},
        {"SCRI", [](UndoTest& T) { T.EditElement("R1", {470}); }, "Edit R1"},
        {"SLZ",
         [](UndoTest& T) {
             T.EditElement("L1", {10, 120});
         },
         "Edit L1"},
        {"SLZ", [](UndoTest& T) { T.EditElement("R1", {4700}); }, "Edit R1"},
        {"SCTRI",
         [](UndoTest& T) {
             T.EditElement("I1", {0.05, 0.05, 0});
         },
         "Edit I1"},
        {"SCI",
         [](UndoTest& T) {
             T.EditElement("I1", {0.1, 0.3, 0.2});
         },
         "Edit I1"},
        {"DRI",
         [](UndoTest& T) {
             T.EditElement("C2", {3.3e-4, 1});
         },
         "Edit C2"},
        {"SCI",
         [](UndoTest& T) {
             // The rectifier dialog's choice is an edit of the source's record.
             T.Fake.DialogRectName = "UF4007";
             // The name and the entry are set together, as the fake dialog hands back both. UF4007
             // has to be in the rectifier list, and it differs from the 1N4007 the source starts
             // with.
             T.Fake.DialogRectEntry = XMLRectList.Find("UF4007");
             ASSERT_NE(T.Fake.DialogRectEntry, nullptr);
             T.Blocks.Selected = T.Blocks.Block(0)->Elements[1].get();
             T.Blocks.EditSelected();
         },
         "Edit D1"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text.toStdString() + " on " + C.Start);
        // Opening empties the history, so each case can expect exactly one command and a clean
        // design after its undo.
        OpenBlocks(C.Start);
        std::vector<std::string> NamesBefore;
        Blocks.GetElementNames(NamesBefore);
        const std::string Before = Bytes();
        C.Edit(*this);
        const std::string After = Bytes();
        // Without this check an edit that did nothing would still pass the byte comparison after
        // the undo.
        ASSERT_NE(After, Before);
        std::vector<std::string> NamesAfter;
        Blocks.GetElementNames(NamesAfter);
        // One user action is one command, also when it replaces a whole block.
        EXPECT_EQ(Window->UndoStack->count(), 1);
        EXPECT_EQ(Window->actEditUndo->text(), "&Undo " + C.Text);
        EXPECT_TRUE(Window->Document->Modified);

        Window->EditUndo();
        EXPECT_EQ(Bytes(), Before);
        // The design was clean when opened, so undoing its only edit returns to the saved state
        // and clears the flag.
        EXPECT_FALSE(Window->Document->Modified);
        EXPECT_EQ(Window->actEditRedo->text(), "&Redo " + C.Text);
        EXPECT_FALSE(Window->actEditUndo->isEnabled());
        // Names are compared as well as bytes, since later lookups go by name and inserting or
        // deleting a block can change the set of names.
        std::vector<std::string> Names;
        Blocks.GetElementNames(Names);
        EXPECT_EQ(Names, NamesBefore);

        Window->EditRedo();
        EXPECT_EQ(Bytes(), After);
        EXPECT_TRUE(Window->Document->Modified);
        // Names still holds the list from the undo here. The comparison relies on GetElementNames
        // replacing the contents instead of appending to them.
        Blocks.GetElementNames(Names);
        EXPECT_EQ(Names, NamesAfter);
        EXPECT_FALSE(Window->actEditRedo->isEnabled());
    }
}

// Dialogs confirmed without a change, cancelled dialogs and pickers and refused edits leave
// nothing to undo and the design unmodified.
TEST_F(UndoTest, WhatChangesNothingPushesNothing) {
    OpenBlocks("SCRI");
    const std::string Start = Bytes();
    EditElement("C1", {4.7e-5, 0.5}); // OK with the values it had
    Blocks.Selected = Element("T1");
    Blocks.EditSelected(); // OK, nothing typed
    // The result stays in force for later dialogs, so it is set back to OK after this one
    // cancelled edit.
    Fake.DialogResult = TModalResult::Cancel;
    Blocks.Selected = Element("R1");
    Blocks.EditSelected();
    Fake.DialogResult = TModalResult::OK;
    SelectBlock(2);
    Blocks.PerformInsert(); // picker cancelled
    SelectBlock(2);
    Fake.FilterAnswers.push_back(TFilterChoice::C);
    Blocks.PerformChange(); // a C filter must follow the source: refused
    SelectBlock(3);
    Blocks.PerformDelete(); // the load stays
    // Two messages for the two refused edits, the C filter and the load. Cancelled or unchanged
    // dialogs add none.
    EXPECT_EQ(Fake.Messages.size(), 2u);
    EXPECT_EQ(Bytes(), Start);
    EXPECT_FALSE(Window->UndoStack->canUndo());
    EXPECT_FALSE(Window->Document->Modified);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [" + UserFile("start.rpx") + " ]");
    EXPECT_EQ(Window->actEditUndo->text(), "&Undo");
    EXPECT_FALSE(Window->actEditUndo->isEnabled());
}

// A seeded run of random legal edits of every kind; each state is met again on the way back
// and forth.
TEST_F(UndoTest, TwentyRandomEditsUndoToTheStartAndRedoToTheEnd) {
    OpenBlocks("SCRI");
    // The fixed seed repeats the same draws on every run. The standard leaves the algorithm of the
    // distributions open, so another standard library may give another sequence of edits.
    std::mt19937 Random(20261215);
    // Gives 0 to N - 1, so N must be at least 1. This is why both name lists are asserted to be
    // non-empty before they are drawn from.
    auto Pick = [&](int N) { return std::uniform_int_distribution<int>(0, N - 1)(Random); };
    auto Between = [&](double Lo, double Hi) {
        return std::uniform_real_distribution<double>(Lo, Hi)(Random);
    };
    std::vector<std::string> SS, VT;
    XMLRectList.GetNames(SS, "SS");
    XMLRectList.GetNames(VT, "VT");
    ASSERT_FALSE(SS.empty());
    ASSERT_FALSE(VT.empty());

    // States[0] is the opened design and States[i] the design after edit i. Texts has no entry for
    // the start, so the name of edit i is Texts[i - 1].
    std::vector<std::string> States{Bytes()};
    std::vector<QString> Texts;
    int Attempts = 0;
    // 21 states are the start and twenty edits. Draws that are refused or change nothing add no
    // state, so the number of attempts is bounded to end the loop in any case.
    while (int(States.size()) < 21 && ++Attempts < 500) {
        const int Index = Pick(Blocks.Count());
        switch (Pick(4)) {
        case 0: // insert a filter left of any block but the source
            SelectBlock(Index);
            Fake.FilterAnswers.push_back(TFilterChoice(1 + Pick(4)));
            Blocks.PerformInsert();
            break;
        case 1:
            SelectBlock(Index);
            Blocks.PerformDelete();
            break;
        // Which picker opens depends on the block drawn, so an answer is queued for all three
        // kinds. Those not used are cleared afterwards, or they would answer a picker in a later
        // round.
        case 2:
            SelectBlock(Index);
            Fake.SourceAnswers.push_back(TSourceChoice(1 + Pick(8)));
            Fake.FilterAnswers.push_back(TFilterChoice(1 + Pick(4)));
            Fake.LoadAnswers.push_back(TLoadChoice(1 + Pick(2)));
            Blocks.PerformChange();
            Fake.SourceAnswers.clear();
            Fake.FilterAnswers.clear();
            Fake.LoadAnswers.clear();
            break;
        default: {
            TBlock* B = Blocks.Block(Index);
            TElement* E = B->Elements[Pick(int(B->Elements.size()))].get();
            Blocks.Selected = E;
            switch (E->Kind) {
            case TElementKind::ekRectifier: {
                // A rectifier is replaced by one of its own type. An element without an entry, or
                // with a type other than VT, draws from the SS names.
                const auto& Names = E->RectEntry && E->RectEntry->type == "VT" ? VT : SS;
                Fake.DialogRectName = Names[Pick(int(Names.size()))];
                Fake.DialogRectEntry = XMLRectList.Find(Fake.DialogRectName);
                break;
            }
            case TElementKind::ekTransformer:
                // Each kind gets as many values as its dialog takes: two for a transformer,
                // capacitor or inductor, three for a current sink and one for the rest.
                Fake.DialogValues.push_back({Between(2, 1000), Between(0.001, 100)});
                break;
            case TElementKind::ekCurrentSink:
                Fake.DialogValues.push_back({Between(0.001, 1), Between(0.001, 1), Between(0, 1)});
                break;
            case TElementKind::ekCapacitor:
                Fake.DialogValues.push_back({Between(1e-9, 1e-2), Between(0.001, 10)});
                break;
            case TElementKind::ekInductor:
                Fake.DialogValues.push_back({Between(0.001, 250), Between(0.001, 1000)});
                break;
            default:
                Fake.DialogValues.push_back({Between(0.001, 1e6)});
                break;
            }
            Blocks.EditSelected();
            Fake.DialogValues.clear();
        }
        }
        Blocks.DeselectAll();
        const std::string Now = Bytes();
        // Refused or unchanged edits leave no command.
        ASSERT_EQ(Window->UndoStack->count(), int(States.size()) - (Now == States.back() ? 1 : 0));
        // Only the latest state is compared, so an edit that happens to lead back to an older
        // design still counts as a step of its own.
        if (Now != States.back()) {
            States.push_back(Now);
            Texts.push_back(Window->UndoStack->undoText());
        }
    }
    // Must be an ASSERT, as the loops below index up to States[20] and Texts[19].
    ASSERT_EQ(States.size(), 21u) << "only " << States.size() - 1 << " edits in 500 attempts";
    // Makes sure the seed still reaches all four kinds. A change to the seed, or to the number or
    // order of the draws, can make this fail without any fault in undo.
    for (const QString Kind : {"Insert ", "Delete ", "Change ", "Edit "})
        EXPECT_TRUE(std::any_of(Texts.begin(), Texts.end(),
                                [&](const QString& T) { return T.startsWith(Kind); }))
            << "no " << Kind.toStdString() << "among the edits";
    EXPECT_TRUE(Window->Document->Modified);

    // For i = 20 the menu must offer Texts[19], and the undo must lead to States[19]. The last
    // round, i = 1, arrives at the opened design, which is clean.
    for (int i = 20; i > 0; --i) {
        EXPECT_EQ(Window->actEditUndo->text(), "&Undo " + Texts[i - 1]);
        Window->EditUndo();
        ASSERT_EQ(Bytes(), States[i - 1]) << "after undoing edit " << i;
    }
    EXPECT_FALSE(Window->Document->Modified);
    EXPECT_FALSE(Window->actEditUndo->isEnabled());
    for (int i = 1; i <= 20; ++i) {
        Window->EditRedo();
        ASSERT_EQ(Bytes(), States[i]) << "after redoing edit " << i;
    }
    EXPECT_TRUE(Window->Document->Modified);
    EXPECT_FALSE(Window->actEditRedo->isEnabled());
}

TEST_F(UndoTest, ModifiedFollowsTheSavedStateAndNewOrOpenForget) {
    OpenBlocks("SCRI");
    const QString Name = UserFile("start.rpx");
    EditElement("R1", {470});
    EditElement("R1", {680});
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [" + Name + " ] *");
    // Marks the design with R1 at 680 as the saved state. The flag then depends on where the
    // history stands relative to this point.
    Window->Document->FileSave();
    EXPECT_FALSE(Window->Document->Modified);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [" + Name + " ]");
    Window->EditUndo(); // back beyond the save: unsaved again
    EXPECT_TRUE(Window->Document->Modified);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [" + Name + " ] *");
    Window->EditRedo(); // the saved state
    EXPECT_FALSE(Window->Document->Modified);
    // Goes back to 470, so that the next edit replaces the step that led to the saved state.
    Window->EditUndo();
    EditElement("R1", {680}); // a new edit drops the saved state from the history, even
    EXPECT_FALSE(Window->UndoStack->canRedo()); // when it makes the same design again
    EXPECT_TRUE(Window->Document->Modified);

    // Has to exist before FileNew, which asks about the unsaved design. The answer No lets the new
    // design replace it without saving.
    TBoxAnswerer Boxes(QMessageBox::No);
    Window->Document->FileNew();
    EXPECT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_FALSE(Window->UndoStack->canUndo());
    EXPECT_FALSE(Window->UndoStack->canRedo());
    EXPECT_FALSE(Window->Document->Modified);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  <new file>");
    EditElement("C1", {1e-3, 0.1});
    EXPECT_TRUE(Window->Document->Modified);
    Window->Document->OpenDesign(Name);
    EXPECT_FALSE(Window->UndoStack->canUndo());
    EXPECT_FALSE(Window->Document->Modified);
    // A design that failed to open leaves the history of the one still shown.
    EditElement("C1", {1e-3, 0.1});
    Window->Document->OpenDesign(UserFile("missing.rpx"));
    EXPECT_TRUE(Window->UndoStack->canUndo());
    EXPECT_TRUE(Window->Document->Modified);
}

// Results turn stale on undo as on any edit, and auto-simulate runs again.
TEST_F(UndoTest, UndoMakesResultsStaleAndAutoSimulateRunsAgain) {
    OpenBlocks("SCI");
    // Switched on before the insert, so that the edit itself starts the run.
    Window->DesignerOptions->SetAutoSimulate(true);
    SelectBlock(2);
    Fake.FilterAnswers.push_back(TFilterChoice::RC);
    Blocks.PerformInsert();
    QTest::qWait(50); // the automatic run starts once the edit is over
    WaitForRun();
    ASSERT_TRUE(Window->pnlBot->ResultsValid());
    // The RC filter adds four results: 12 rows with it and 8 once it is undone. The count shows
    // that the second run used the restored chain.
    EXPECT_EQ(Window->pnlBot->lvwCheckMarks->topLevelItemCount(), 12);
    Window->EditUndo();
    // Looked at before the event loop runs again, as the automatic run would soon make the results
    // valid once more.
    EXPECT_FALSE(Window->pnlBot->ResultsValid());
    QTest::qWait(50);
    WaitForRun();
    EXPECT_TRUE(Window->pnlBot->ResultsValid());
    EXPECT_EQ(Window->pnlBot->lvwCheckMarks->topLevelItemCount(), 8);
}

// The chain is the run's until it ends: neither the menu nor a call undoes meanwhile.
TEST_F(UndoTest, NoUndoWhileARunHoldsTheChain) {
    OpenBlocks("SCRI");
    EditElement("R1", {470});
    const std::string Edited = Bytes();
    // Long enough for the run to be still going when the first Progress arrives.
    Window->udSimTime->setValue(30000);
    int Calls = 0;
    QObject::connect(Window->Runner, &TRunController::Progress, Window.get(), [&] {
        // Only the first signal is used, since more may arrive before the cancel takes effect.
        if (Calls++ > 0) return;
        EXPECT_FALSE(Window->actEditUndo->isEnabled());
        EXPECT_FALSE(Window->mnuEdit->isEnabled());
        // The direct call goes past the greyed menu and tests EditUndo's own refusal. Triggering a
        // disabled action does nothing, so the next line covers the menu's way.
        Window->EditUndo();
        Window->actEditUndo->trigger();
        Window->btnCancelClick();
    });
    Simulate();
    // Proves that the handler ran. Otherwise its checks would have been skipped and the test would
    // pass without trying an undo.
    EXPECT_GE(Calls, 1);
    EXPECT_EQ(Bytes(), Edited);
    // The edit of R1 is still in the history, so undo is on offer again once the run is over.
    EXPECT_TRUE(Window->actEditUndo->isEnabled());
    EXPECT_TRUE(Window->mnuEdit->isEnabled());
}

// Through the real window: the Delete key pressed in the run-length box deletes the
// highlighted filter, and the Edit menu and its shortcuts take it back and forth.
TEST_F(UndoTest, EditMenuAndShortcutsUndoTheDeleteKey) {
    OpenBlocks("SCRI");
    const std::string Start = Bytes();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    // The Delete key of the focused schematic.
    Window->pnlTop->RenderBox->setFocus();
    QTest::qWait(10);
    SelectBlock(2);
    Blocks.Block(2)->SetSelected(true);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    ASSERT_EQ(Blocks.Count(), 3);
    const std::string Deleted = Bytes();

    // The menu bar holds Edit between File and Options, with the command's name.
    const QList<QAction*> Bar = Window->menuBar()->actions();
    ASSERT_GE(Bar.size(), 3);
    EXPECT_EQ(Bar[1]->text(), "&Edit");
    EXPECT_EQ(Bar[1]->menu(), Window->mnuEdit);
    EXPECT_EQ(Window->mnuEdit->actions().value(0), Window->actEditUndo);
    EXPECT_EQ(Window->actEditUndo->text(), "&Undo Delete RC Filter Section");
    EXPECT_EQ(Window->actEditUndo->shortcut(), QKeySequence("Ctrl+Z"));
    // The usual two first, then whatever else the platform binds to Redo.
    const QList<QKeySequence> RedoKeys = Window->actEditRedo->shortcuts();
    EXPECT_EQ(RedoKeys.mid(0, 2),
              (QList<QKeySequence>{QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")}));
    for (const QKeySequence& K : QKeySequence::keyBindings(QKeySequence::Redo))
        EXPECT_TRUE(RedoKeys.contains(K)) << K.toString().toStdString();

    const QString Shots = qEnvironmentVariable("RPLX2_SHOTS");
    // The menu opened and its item chosen by its access key.
    Window->btnSimulate->setFocus();
    Window->mnuEdit->popup(Window->mapToGlobal(QPoint(40, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window->mnuEdit));
    if (!Shots.isEmpty()) Window->mnuEdit->grab().save(Shots + "/edit_menu.png");
    QTest::keyClick(Window->mnuEdit, Qt::Key_U);
    QTest::qWait(10);
    EXPECT_EQ(Bytes(), Start);
    EXPECT_EQ(Blocks.Count(), 4);
    EXPECT_FALSE(Window->Document->Modified);

    QWidget* Focus = Window->btnSimulate;
    ASSERT_EQ(QApplication::focusWidget(), Focus);
    QTest::keyClick(Focus, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Bytes(), Deleted);
    QTest::keyClick(Focus, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Bytes(), Start);
    QTest::keyClick(Focus, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Bytes(), Deleted);
    EXPECT_TRUE(Window->Document->Modified);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [" + UserFile("start.rpx") + " ] *");
    // In a text box the keys undo the typing there, as text boxes do everywhere.
    Window->udSimTime->setFocus();
    QTest::keyClick(Window->udSimTime, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Bytes(), Deleted);
}

} // namespace
