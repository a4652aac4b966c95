// Edits made through the real schematic, keys and Edit menu: each tells the window once, is
// turned into design bytes once, goes into the history as it is made and comes back with the
// real Undo action. Painting the schematic never touches the values new blocks start from.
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
#include "uRemembered.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class EditHistoryTest : public TWindowFixture {
public: // the case table's lambdas drive the fixture
    void SetUp() override {
        TWindowFixture::SetUp();
        Start();
        Window->udSimTime->setValue(10);
        // S C R I, saved and opened, so the history starts empty.
        TBlocks Temp;
        Temp.Add(std::make_unique<TBlockSourceFWS>("1N4007", 300, 20));
        Temp.Add(std::make_unique<TBlockFilterC>(4.7e-5, 0.5));
        Temp.Add(std::make_unique<TBlockFilterRC>(220, 1e-4, 0.3));
        Temp.Add(std::make_unique<TBlockLoadI>(0.1, 0.1, 0));
        const QString Name = UserFile("start.rpx");
        SaveDesignFile(Temp, Name.toStdString());
        ASSERT_TRUE(Window->Document->OpenDesign(Name));
        ASSERT_FALSE(Window->UndoStack->canUndo());
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Box()->setFocus();
        QTest::qWait(10);
        // Every notification still reaches the window; the test counts them on the way.
        auto Window1 = Blocks.OnChange;
        Blocks.OnChange = [this, Window1](TBlocks* B, const TChainEdit* E) {
            ++Notifications;
            Window1(B, E);
        };
    }

    int Notifications = 0;
    std::string Bytes() const { return SaveDesignBytes(Blocks); }
    QWidget* Box() const { return Window->pnlTop->RenderBox; }

    // A point of the schematic box where the chain finds Target: the block's own picture
    // away from its elements, or the element's spot.
    QPoint PointOf(const TSelectable* Target) const {
        int Left = 0;
        for (int i = 0; i < Blocks.Count(); ++i) {
            TBlock* B = Blocks.Block(i);
            for (int Y = 0; Y < 150; Y += 2)
                for (int X = 0; X < B->Width(); X += 2)
                    if (B->HitTest(X, Y) == Target) return {Left + X, Y};
            Left += B->Width();
        }
        ADD_FAILURE() << "nothing of the chain is there";
        return {};
    }
    // The real pointer moves over Target, which the schematic highlights.
    void Hover(const TSelectable* Target) {
        // From the blank paper right of the chain, so the pointer really moves.
        QTest::mouseMove(Box(), QPoint(Box()->width() - 2, 2));
        QTest::mouseMove(Box(), PointOf(Target));
        QTest::qWait(5);
        ASSERT_EQ(Blocks.Selected, Target);
    }
    void DoubleClick(const TSelectable* Target) {
        Hover(Target);
        QTest::mouseDClick(Box(), Qt::LeftButton, Qt::NoModifier, PointOf(Target));
    }
};

// Each edit kind, made as a user makes it: one notification, one serialisation, one
// history entry named after the edit, present as soon as the edit has returned; the real
// Undo action brings the exact bytes back and Redo the edited ones.
TEST_F(EditHistoryTest, EachEditNotifiesOnceSerialisesOnceAndUndoesThroughTheMenu) {
    struct TCase {
        const char* What;
        std::function<void(EditHistoryTest&)> Edit;
        QString Name;
    };
    const std::vector<TCase> Cases = {
        {"Insert key",
         [](EditHistoryTest& T) {
             T.Hover(T.Blocks.Block(2));
             T.Fake.FilterAnswers.push_back(TFilterChoice::LC);
             QTest::keyClick(T.Box(), Qt::Key_Insert);
         },
         "Insert LC Filter Section"},
        {"Delete key",
         [](EditHistoryTest& T) {
             T.Hover(T.Blocks.Block(2));
             QTest::keyClick(T.Box(), Qt::Key_Delete);
         },
         "Delete RC Filter Section"},
        {"Edit menu, Delete block",
         [](EditHistoryTest& T) {
             T.Hover(T.Blocks.Block(1));
             T.Window->mnuEdit->popup(T.Window->mapToGlobal(QPoint(40, 20)));
             ASSERT_TRUE(QTest::qWaitForWindowExposed(T.Window->mnuEdit));
             QTest::keyClick(T.Window->mnuEdit, Qt::Key_D);
         },
         "Delete C Filter"},
        {"double click on a block",
         [](EditHistoryTest& T) {
             T.Fake.LoadAnswers.push_back(TLoadChoice::Resistive);
             T.DoubleClick(T.Blocks.Block(3));
         },
         "Change Load"},
        {"double click on an element",
         [](EditHistoryTest& T) {
             T.Fake.DialogValues.push_back({470});
             T.DoubleClick(T.Blocks.FindElement("R1"));
         },
         "Edit R1"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Before = Bytes();
        const int Entries = Window->UndoStack->index();
        const int Snapshots = Window->DesignSnapshots();
        Notifications = 0;
        C.Edit(*this);
        QTest::qWait(5);
        const std::string After = Bytes();
        ASSERT_NE(After, Before);
        EXPECT_EQ(Notifications, 1);
        EXPECT_EQ(Window->DesignSnapshots() - Snapshots, 1);
        ASSERT_EQ(Window->UndoStack->index(), Entries + 1);
        EXPECT_EQ(Window->UndoStack->undoText(), C.Name);
        EXPECT_EQ(Window->actEditUndo->text(), "&Undo " + C.Name);

        // The real Undo action: the Edit menu's item chosen by its access key.
        Window->mnuEdit->popup(Window->mapToGlobal(QPoint(40, 20)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window->mnuEdit));
        QTest::keyClick(Window->mnuEdit, Qt::Key_U);
        QTest::qWait(5);
        EXPECT_EQ(Bytes(), Before);
        Window->actEditRedo->trigger();
        EXPECT_EQ(Bytes(), After);
        // The next case starts from the same design.
        Window->actEditUndo->trigger();
        ASSERT_EQ(Bytes(), Before);
        Box()->setFocus();
        QTest::qWait(5);
    }
}

// What the user gives up on changes nothing: no notification, no bytes, no entry.
TEST_F(EditHistoryTest, CancelledAndRefusedEditsTellNoOne) {
    struct TCase {
        const char* What;
        std::function<void(EditHistoryTest&)> Edit;
    };
    const std::vector<TCase> Cases = {
        {"picker cancelled",
         [](EditHistoryTest& T) {
             T.Hover(T.Blocks.Block(2));
             QTest::keyClick(T.Box(), Qt::Key_Insert);
         }},
        {"the load cannot go",
         [](EditHistoryTest& T) {
             T.Hover(T.Blocks.Block(3));
             QTest::keyClick(T.Box(), Qt::Key_Delete);
         }},
        {"dialog confirmed untouched",
         [](EditHistoryTest& T) { T.DoubleClick(T.Blocks.FindElement("C2")); }},
        {"dialog cancelled",
         [](EditHistoryTest& T) {
             T.Fake.DialogResult = TModalResult::Cancel;
             T.DoubleClick(T.Blocks.FindElement("C2"));
             T.Fake.DialogResult = TModalResult::OK;
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Before = Bytes();
        const int Snapshots = Window->DesignSnapshots();
        Notifications = 0;
        C.Edit(*this);
        QTest::qWait(5);
        EXPECT_EQ(Bytes(), Before);
        EXPECT_EQ(Notifications, 0);
        EXPECT_EQ(Window->DesignSnapshots(), Snapshots);
        EXPECT_FALSE(Window->UndoStack->canUndo());
        Box()->setFocus();
    }
}

// A highlighted filter gives its values when the pointer selects it; repainting it later,
// as scrolling or a covered window does, leaves what the user has set since alone.
TEST_F(EditHistoryTest, RepaintingTheHighlightedFilterKeepsTheRememberedValues) {
    Hover(Blocks.Block(2));
    EXPECT_EQ(Blocks.Remembered.LastFilterR, 220);
    EXPECT_EQ(Blocks.Remembered.LastFilterC, 1e-4);
    EXPECT_EQ(Blocks.Remembered.LastLoadCurrent, 0.1);
    TRemembered Set = Blocks.Remembered;
    Set.LastFilterR = 1500;
    Set.LastFilterC = 2.2e-5;
    Set.LastFilterESR = 0.7;
    Set.LastSourceVoltage = 125;
    Set.LastLoadCurrent = 0.25;
    Blocks.Remembered = Set;
    Window->pnlTop->RedrawSchematic();
    Box()->repaint();
    QTest::qWait(5);
    EXPECT_TRUE(Blocks.Remembered == Set);
    // A new RC filter starts from what is remembered, not from the painted block.
    Fake.FilterAnswers.push_back(TFilterChoice::RC);
    QTest::keyClick(Box(), Qt::Key_Insert);
    auto* Fresh = dynamic_cast<TBlockFilterRC*>(Blocks.Block(2));
    ASSERT_NE(Fresh, nullptr);
    EXPECT_EQ(Fresh->Resistance, 1500);
    EXPECT_EQ(Fresh->Capacitance, 2.2e-5);
    EXPECT_EQ(Fresh->ESR, 0.7);
}

} // namespace
