/*
 * Drives the schematic panel and its dialogs through a chain of blocks spelled as letters, then
 * checks the selection, the drawn bitmap, or the letters the chain ends up with. A pointer move
 * picks the object into Blocks.Selected, and the mouse press or double click that follows acts on
 * that selection, so the order of the calls matters. Edits to the chain reach the panel through
 * the OnChange and OnRedraw callbacks. SchematicTest answers menus and dialogs from values queued
 * in Fake, while PickerTest swaps in the real Qt dialogs and operates their widgets from handlers
 * registered beforehand.
 */
#include "Chains.h"
#include "UiSupport.h"
#include "cRenderBox.h"
#include "dEditElement.h"
#include "fMakeBlock.h"
#include "uQtInteraction.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SchematicTest : public TChainTest {
protected:
    std::unique_ptr<TSchematicPanel> Panel;
    // The callbacks are hooked up only once the panel exists, because both dereference Panel. A
    // test that calls this again must first clear them, since Build and the panel swap would
    // otherwise run with the old ones in place.
    void Show(const std::string& Letters) {
        Build(Letters);
        Panel = std::make_unique<TSchematicPanel>(Blocks, nullptr);
        Panel->resize(552, 200);
        Blocks.OnChange = [this](TBlocks*, const TChainEdit*) { Panel->Layout(); };
        Blocks.OnRedraw = [this](TBlocks*) { Panel->RedrawSchematic(); };
        Panel->Layout();
    }
    // Takes logical strip coordinates and scales them to the bitmap's physical pixels, so the
    // tests hold on a scaled display too: at a ratio of 1.5, x 100 reads physical column 150.
    QColor Pixel(int X, int Y) const {
        const qreal R = Panel->SchematicBitmap.devicePixelRatio();
        return Panel->SchematicBitmap.pixelColor(int(X * R), int(Y * R));
    }
    void TearDown() override {
        // The panel was built on Blocks, so it goes before the base fixture tears down.
        Panel.reset();
        TChainTest::TearDown();
    }
};

TEST_F(SchematicTest, NarrowChainHasNoScrollBar) {
    Show("SCI");
    EXPECT_EQ(Panel->RenderBox->width(), 550);
    EXPECT_FALSE(Panel->ScrollBar1->isVisibleTo(Panel.get()));
    // Layout shrinks the panel from the 200 set in Show to the height of the strip alone.
    EXPECT_EQ(Panel->height(), 150);
    EXPECT_EQ(Panel->SchematicBitmap.deviceIndependentSize().toSize(), QSize(550, 150));
    EXPECT_EQ(Pixel(500, 60), QColor(Qt::white)); // right of the strip: background
}

TEST_F(SchematicTest, WideChainScrollsAndPointingUsesStripCoordinates) {
    Show("SRRRRRRRI"); // 100 + 7 x 89 + 70 = 793 pixels
    EXPECT_TRUE(Panel->ScrollBar1->isVisibleTo(Panel.get()));
    // The range is the hidden part of the strip, 243 pixels, so the far end just reaches the right
    // edge.
    EXPECT_EQ(Panel->ScrollBar1->maximum(), 793 - 550);
    EXPECT_EQ(Panel->height(), 150 + Panel->ScrollBar1->height());
    Panel->ScrollBar1->setValue(100);
    // 50 plus the scroll position 100 gives strip x 150, which is 50 pixels into block 1 after the
    // 100 pixel source.
    Panel->PaintBox1MouseMove(50, 80); // strip x 150: the first RC's capacitor
    EXPECT_EQ(Blocks.Selected, Blocks.Block(1)->ElementAt(1));
    // The capacitor's area reaches over the next block, which wins there.
    Panel->PaintBox1MouseMove(100, 80); // strip x 200
    // Block 2 starts at 100 + 89 = 189, so strip x 200 lies 11 pixels inside it.
    EXPECT_EQ(Blocks.Selected, Blocks.Block(2)->ElementAt(1));
    EXPECT_EQ(Blocks.Selected->Selected(), true);
}

TEST_F(SchematicTest, RightButtonShowsTheSelectedObjectsMenuAndRunsTheCommand) {
    Show("SCRI");
    Panel->PaintBox1MouseDown(Qt::RightButton, QPoint(5, 5));
    EXPECT_TRUE(Fake.PopupsShown.empty());         // nothing selected yet
    // x 218 is 30 pixels into block 2, past the source (100) and the C filter (88). At a point
    // that hits no element the block itself becomes the selection.
    Panel->PaintBox1MouseMove(100 + 88 + 30, 130); // the RC block, off its elements
    ASSERT_EQ(Blocks.Selected, Blocks.Block(2));
    Panel->PaintBox1MouseDown(Qt::LeftButton, QPoint(5, 5));
    EXPECT_TRUE(Fake.PopupsShown.empty());
    Fake.PopupAnswer = TMenuCommand::Delete;
    // The chain is 100 + 88 + 89 + 70 = 347 pixels wide, so x 600 is past its end.
    Panel->PaintBox1MouseMove(600, 80); // empty space keeps the selection
    Panel->PaintBox1MouseDown(Qt::RightButton, QPoint(5, 5));
    ASSERT_EQ(Fake.PopupsShown.size(), 1u);
    EXPECT_EQ(Fake.PopupsShown[0].back().Caption, "&Delete");
    EXPECT_EQ(Letters(), "SCI");

    Panel->PaintBox1MouseMove(150, 80);
    Fake.PopupAnswer = TMenuCommand::Edit;
    // One set of values for the faked dialog; the first ends up as the capacitance.
    Fake.DialogValues.push_back({1e-3, 0.1});
    Panel->PaintBox1MouseDown(Qt::RightButton, QPoint(5, 5));
    EXPECT_EQ(Fake.PopupsShown.back(),
              (TPopupMenu{{"&Edit", TMenuCommand::Edit}, {"&Sweep...", TMenuCommand::Sweep}}));
    EXPECT_EQ(static_cast<TBlockFilterC*>(Blocks.Block(1))->Capacitance, 1e-3);
}

TEST_F(SchematicTest, DoubleClickEditsTheElementOrChangesTheBlock) {
    Show("SCI");
    Panel->PaintBox1MouseMove(150, 80);
    // A cancelled dialog still counts as opened, which is all this half checks.
    Fake.DialogResult = TModalResult::Cancel;
    Panel->PaintBox1DblClick();
    EXPECT_EQ(Fake.DialogsOpened, (std::vector<std::string>{"Capacitor"}));
    Panel->PaintBox1MouseMove(100 + 88 + 40, 20); // the load block
    Fake.LoadAnswers.push_back(TLoadChoice::Resistive);
    Panel->PaintBox1DblClick();
    EXPECT_EQ(Letters(), "SCZ");
}

TEST_F(SchematicTest, SelectionIsHighlightedByXor) {
    Show("SCI");
    const QColor Before = Pixel(100 + 80, 5); // a blank corner of the C filter
    ASSERT_EQ(Before, QColor(Qt::white));
    // Both the chain's pointer and the block's own flag are set by hand here, as no pointer move
    // does it.
    Blocks.Selected = Blocks.Block(1);
    Blocks.Block(1)->SetSelected(true);
    // Only the blue channel changes: 255 ^ 64 = 191, turning white into a pale yellow.
    EXPECT_EQ(Pixel(100 + 80, 5), QColor(255, 255, 255 ^ 64));
    EXPECT_EQ(Pixel(100 + 88 + 5, 5), QColor(Qt::white)); // the next block is untouched
}

TEST_F(SchematicTest, DarkModeSwitchesPicturesBackgroundAndLabels) {
    Show("SCI");
    // Counts the bright pixels in a rectangle whose bounds are inclusive; the label area used
    // below is 52 x 25 = 1300 pixels.
    auto LightPixels = [&](int X0, int Y0, int X1, int Y1) {
        int N = 0;
        for (int X = X0; X <= X1; ++X)
            for (int Y = Y0; Y <= Y1; ++Y)
                N += Pixel(X, Y).lightness() > 200;
        return N;
    };
    // The C filter's label "C1 4.7mF (300m#)" sits left of x 162, around y 72.
    const int LightBefore = LightPixels(110, 60, 161, 84);
    Blocks.SetDark(true);
    EXPECT_EQ(Pixel(500, 60), QColor(Qt::black));
    EXPECT_EQ(Pixel(100 + 80, 5), QColor(Qt::black));
    const int LightAfter = LightPixels(110, 60, 161, 84);
    EXPECT_LT(LightAfter, LightBefore / 2); // mostly black now, with white text
    // The lower bound catches a label that vanished or was drawn dark on black.
    EXPECT_GT(LightAfter, 5);
    EXPECT_EQ(Blocks.Block(1)->CurrentPicture->Name, "bmpFilterCdark");
}

TEST_F(SchematicTest, CanvasDrawsTheOhmSignForHash) {
    QImage Image(200, 40, QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter P(&Image);
    QFont F = P.font();
    F.setPixelSize(12);
    P.setFont(F);
    TQtCanvas Canvas(P);
    // The width must be that of the text with '#' replaced by U+03A9, not of the literal '#'.
    EXPECT_EQ(TextWidthSymbol(Canvas, "50#"),
              P.fontMetrics().horizontalAdvance(QString("50") + QChar(0x03A9)));
    Canvas.SetFontName("Symbol");
    EXPECT_EQ(Canvas.FontName(), "Symbol");
    Canvas.SetFontName(P.font().family().toStdString());
    EXPECT_NE(Canvas.FontName(), "Symbol");
}

// On the designer's own canvas and font a missing rectifier's label shows the whole name and
// the mark, every piece of it inside its block's picture.
TEST_F(SchematicTest, AMissingRectifiersLabelFitsItsPictureInTheSchematicFont) {
    // Notes where each piece of text lands, then passes the call on to the real canvas. X
    // positions include the current origin, while Top is the bare Y argument. The width is
    // measured at the moment of drawing, in the font then active.
    struct TSeenText : TQtCanvas {
        using TQtCanvas::TQtCanvas;
        struct TPiece {
            int Left, Right, Top;
            std::string Text;
        };
        std::vector<TPiece> Pieces;
        int OX = 0;
        void SetOrigin(int X, int Y) override {
            OX = X;
            TQtCanvas::SetOrigin(X, Y);
        }
        void TextOut(int X, int Y, const std::string& Text) override {
            Pieces.push_back({OX + X, OX + X + TextWidth(Text), Y, Text});
            TQtCanvas::TextOut(X, Y, Text);
        }
    };
    for (const char* Letters : {"SCI", "BCI", "DCI"}) {
        SCOPED_TRACE(Letters);
        // With the callbacks still set, Clear would call into a panel that has just been
        // destroyed.
        Blocks.OnChange = nullptr;
        Blocks.OnRedraw = nullptr;
        Panel.reset();
        Blocks.Clear();
        Show(Letters);
        // The source is block 0, so its positions within the block and within the strip are the
        // same and can be compared with the block's width directly.
        TElement& D = *static_cast<TBlockSource*>(Blocks.Block(0))->Rectifier;
        D.RectName = "1N9999";
        // A name without an entry is what makes the rectifier count as missing.
        D.RectEntry = nullptr;
        QImage Image(Blocks.TotalWidth(), 150, QImage::Format_RGB32);
        QPainter P(&Image);
        QFont F = Panel->font();
        F.setPixelSize(9); // as the schematic draws its labels
        P.setFont(F);
        TSeenText Canvas(P);
        D.DrawLabel(Canvas, false);
        std::string Shown;
        for (const auto& Piece : Canvas.Pieces) {
            EXPECT_GE(Piece.Top, 0) << Piece.Text;
            EXPECT_GE(Piece.Left, 0) << Piece.Text;
            EXPECT_LE(Piece.Right, D.Parent->Width()) << Piece.Text;
            // Pieces are joined with single spaces, so the check doesn't depend on where the label
            // was broken into lines.
            Shown += (Shown.empty() ? "" : " ") + Piece.Text;
        }
        EXPECT_EQ(Shown, D.Name + " (missing) 1N9999");
    }
}

// ---- The real pickers through the designer's interaction ----

class PickerTest : public SchematicTest {
protected:
    // The member shares its name with the Qt namespace, yet Qt::Key_Escape still compiles in the
    // tests below, because a name before :: is looked up only among namespaces and types.
    TQtInteraction Qt;
    TInteraction* Saved = nullptr;
    void SetUp() override {
        SchematicTest::SetUp();
        // Saved after the base set-up, so that TearDown puts back whatever that left in place.
        // Without it the global pointer would outlive the member it points to.
        Saved = Interaction;
        Interaction = &Qt;
    }
    void TearDown() override {
        Interaction = Saved;
        SchematicTest::TearDown();
    }
};

TEST_F(PickerTest, PickersOpenWithTheirDefaultsAndCaptions) {
    TfrmMakeSource Source;
    EXPECT_EQ(Source.windowTitle(), "Select type of source");
    EXPECT_TRUE(Source.rbBRSS->isChecked());
    EXPECT_EQ(Source.Choice(), TSourceChoice::BRSS);
    Source.rbVDVT->setChecked(true);
    EXPECT_FALSE(Source.rbBRSS->isChecked()); // one group across both columns
    EXPECT_EQ(Source.Choice(), TSourceChoice::VDVT);
    TfrmMakeFilter Filter;
    EXPECT_EQ(Filter.windowTitle(), "Select type of filter");
    EXPECT_EQ(Filter.Choice(), TFilterChoice::RC);
    TfrmMakeLoad Load;
    EXPECT_EQ(Load.windowTitle(), "Select type of load");
    EXPECT_EQ(Load.Choice(), TLoadChoice::Resistive);
    THelpRecorder Help;
    Load.findChild<QPushButton*>("btnHelp")->click();
    EXPECT_EQ(Help.Pages, (std::vector<QString>{"select_load.html"}));
}

TEST_F(PickerTest, InsertThroughThePickerAndCancel) {
    Show("SCI");
    Blocks.Selected = Blocks.Block(2);
    // PerformInsert blocks while the picker is open, so the handler that clicks in it has to be
    // registered first.
    OnNextModal<TfrmMakeFilter>([](TfrmMakeFilter* F) {
        F->rbLC->click();
        F->findChild<QPushButton*>("btnOK")->click();
    });
    Blocks.PerformInsert();
    // The new block goes in front of the selected one: L lands before I.
    EXPECT_EQ(Letters(), "SCLI");

    Blocks.Selected = Blocks.Block(3);
    OnNextModal<TfrmMakeFilter>(
        [](TfrmMakeFilter* F) { F->findChild<QPushButton*>("btnCancel")->click(); });
    Blocks.PerformInsert();
    EXPECT_EQ(Letters(), "SCLI");
    // Cancelling leaves the chain alone but drops the selection.
    EXPECT_EQ(Blocks.Selected, nullptr);
}

TEST_F(PickerTest, IllegalChangeShowsTheBoxWhoseHelpKeepsItOpen) {
    Show("SCRI");
    Blocks.Selected = Blocks.Block(2);
    THelpRecorder Help;
    bool StayedUp = false;
    // Two modals follow each other within one PerformChange: the picker, where C would turn the
    // chain into SCCI, then the refusal. Both handlers must be waiting before the call.
    OnNextModal<TfrmMakeFilter>([](TfrmMakeFilter* F) {
        F->rbC->click();
        F->findChild<QPushButton*>("btnOK")->click();
    });
    OnNextModal<QMessageBox>([&](QMessageBox* Box) {
        EXPECT_EQ(Box->windowTitle(), "Error");
        EXPECT_EQ(Box->text(), "Sorry, changing this block would create an illegal combination");
        EXPECT_EQ(Box->icon(), QMessageBox::Information);
        Box->button(QMessageBox::Help)->click();
        // The delay gives a box that closes on Help time to do so before visibility is read. Box
        // is captured by value because the handler's parameter is gone when the timer fires; as
        // the timer's context it also cancels the timer if it is destroyed, leaving StayedUp
        // false. The OK click ends the modal loop and lets PerformChange return.
        QTimer::singleShot(20, Box, [&, Box] {
            StayedUp = Box->isVisible();
            Box->button(QMessageBox::Ok)->click();
        });
    });
    Blocks.PerformChange();
    EXPECT_TRUE(StayedUp);
    EXPECT_EQ(Help.Pages, (std::vector<QString>{"legal_block_combinations.html"}));
    EXPECT_EQ(Letters(), "SCRI");
}

} // namespace

// Every element's dialog through the designer's own interaction, opened by a double click on
// the element: the kind's caption and rows, in the order the user tabs through them.
TEST_F(PickerTest, DoubleClickOpensTheDialogOfEveryElementKind) {
    Show("SCLRTRZ");
    Panel->resize(800, 200);
    Panel->Layout();
    const struct {
        const char* Element;
        const char* Caption;
        QStringList Rows;
    } Cases[] = {
        {"T1", "Edit transformer properties", {"edtValue", "edtRes"}},
        {"D1", "Edit rectifier properties", {}},
        {"C1", "Edit capacitor properties", {"edtValue", "edtRes"}},
        {"L1", "Edit inductor properties", {"edtValue", "edtRes"}},
        {"R1", "Edit resistor properties", {"edtValue"}},
        {"I1", "Edit constant current sink", {"edtValue1", "edtValue2", "edtValueT"}},
        {"R3", "Edit resistor properties", {"edtValue"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Element);
        // Sums the widths of the blocks before the one that holds the element, since HitRect is
        // relative to its block. For C1 that is the source's 100.
        int Left = 0;
        const TElement* E = nullptr;
        for (int b = 0; b < Blocks.Count() && !E; ++b) {
            E = Blocks.Block(b)->FindElement(C.Element);
            if (!E) Left += Blocks.Block(b)->Width();
        }
        ASSERT_NE(E, nullptr);
        Panel->PaintBox1MouseMove(Left + (E->HitRect.Left + E->HitRect.Right) / 2,
                                  (E->HitRect.Top + E->HitRect.Bottom) / 2);
        // The double click acts on the selection, so a miss here would open another element's
        // dialog.
        ASSERT_EQ(Blocks.Selected, E);
        QString Caption;
        QStringList Rows;
        // Tells a dialog without rows, as expected for D1, from one that never opened.
        bool Shown = false;
        OnNextModal<TdlgEditElement>([&](TdlgEditElement* Dlg) {
            Shown = true;
            Caption = Dlg->windowTitle();
            // The focus chain is a ring, so the walk ends when it returns to the dialog.
            for (QWidget* W = Dlg->nextInFocusChain(); W != Dlg; W = W->nextInFocusChain())
                if (auto* Edit = qobject_cast<QLineEdit*>(W); Edit && Edit->window() == Dlg)
                    Rows << Edit->objectName();
            // Escape closes the dialog without applying anything, so the next case meets an
            // unchanged chain.
            QTest::keyClick(Dlg, Qt::Key_Escape);
        });
        Panel->PaintBox1DblClick();
        EXPECT_TRUE(Shown);
        EXPECT_EQ(Caption, C.Caption);
        EXPECT_EQ(Rows, C.Rows);
    }

    // What the user types into the first row reaches the block.
    const TElement* C1 = Blocks.FindElement("C1");
    Panel->PaintBox1MouseMove(100 + (C1->HitRect.Left + C1->HitRect.Right) / 2,
                              (C1->HitRect.Top + C1->HitRect.Bottom) / 2);
    OnNextModal<TdlgEditElement>([](TdlgEditElement* Dlg) {
        // Typing goes to whatever has the focus on opening, so this also checks that the first row
        // gets it. Nothing clears the old text first: the keys must replace it for 100u to be read
        // as 1e-4.
        QWidget* First = QApplication::focusWidget();
        ASSERT_EQ(First, Dlg->Edit("edtValue"));
        QTest::keyClicks(First, "100u");
        QTest::keyClick(First, Qt::Key_Return);
    });
    Panel->PaintBox1DblClick();
    EXPECT_DOUBLE_EQ(static_cast<TBlockFilterC*>(Blocks.Block(1))->Capacitance, 1e-4);
}
