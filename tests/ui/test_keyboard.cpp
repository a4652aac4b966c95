// The designer without a mouse: the schematic walked and edited by keys, the standard
// shortcuts, and what accessibility tools are told about the controls and the selection.
#include "VolCalc.h"
#include "WindowFixture.h"
#include "ZsrcCalc.h"
#include "cRenderBox.h"
#include "dEditElement.h"
#include "dSweep.h"
#include "dWizard.h"
#include "fAbout.h"
#include "fMakeBlock.h"
#include "uQtInteraction.h"
#include "uResultsPanel.h"
#include "uResultsTable.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSpinBox>
#include <QTest>

#include <map>

namespace {

class KeyboardTest : public TWindowFixture {
protected:
    // The designer's own dialogs and menus instead of the fake answers.
    std::unique_ptr<TQtInteraction> Dialogs;
    TInteraction* Saved = nullptr;

    void StartShown() {
        Start();
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Dialogs = std::make_unique<TQtInteraction>(Window.get());
        Saved = Interaction;
        Interaction = Dialogs.get();
    }
    void TearDown() override {
        if (Dialogs) Interaction = Saved;
        TWindowFixture::TearDown();
    }
    TRenderBox* Canvas() const { return Window->pnlTop->RenderBox; }
    // After a dialog the window keeps the canvas as its focus; the test platform does not
    // hand the activation back by itself as a desktop does.
    void Reactivate() {
        EXPECT_EQ(Window->focusWidget(), Canvas());
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == Canvas(); }, 2000));
    }
    std::string Letters() const {
        std::string S;
        for (int i = 0; i < Blocks.Count(); ++i) {
            const std::string Name = Blocks.Block(i)->ClassName();
            S += Name.starts_with("TBlockSource") ? 'S'
                 : Name == "TBlockFilterC"        ? 'C'
                 : Name == "TBlockFilterRC"       ? 'R'
                 : Name == "TBlockFilterLC"       ? 'L'
                 : Name.starts_with("TBlockLoad") ? 'Z'
                                                  : '?';
        }
        return S;
    }
    // Keys to the widget with the focus, as a user's keyboard sends them.
    static void Key(Qt::Key K, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        QWidget* Focus = QApplication::focusWidget();
        ASSERT_NE(Focus, nullptr);
        QTest::keyClick(Focus, K, Mods);
    }
    // The number of Right presses from no selection to Target, counted over the chain.
    int StepsTo(const TSelectable* Target) const {
        int Steps = 0;
        for (int i = 0; i < Blocks.Count(); ++i) {
            ++Steps;
            if (Blocks.Block(i) == Target) return Steps;
            for (int e = 0; e < Blocks.Block(i)->ElementCount(); ++e) {
                ++Steps;
                if (Blocks.Block(i)->ElementAt(e) == Target) return Steps;
            }
        }
        ADD_FAILURE() << "not in the chain";
        return 0;
    }
    // Home, then Right until Target.
    void WalkTo(const TSelectable* Target) {
        Key(Qt::Key_Home);
        for (int i = 1; i < StepsTo(Target); ++i)
            Key(Qt::Key_Right);
        ASSERT_EQ(Blocks.Selected, Target);
    }
};

// Runs Action on the next context menu as soon as it is up, with its geometry then.
void OnNextMenu(std::function<void(QMenu*)> Action) {
    auto* Timer = new QTimer;
    Timer->setInterval(5);
    QObject::connect(Timer, &QTimer::timeout, [Timer, Action] {
        auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!Menu || !Menu->isVisible()) return;
        Timer->stop();
        Timer->deleteLater();
        Action(Menu);
    });
    Timer->start();
}

// The widget with the focus once it is inside Dlg (the activation of a new dialog arrives a
// little after it is shown), or null when it never gets there.
QWidget* FocusIn(QWidget* Dlg) {
    const bool Arrived = QTest::qWaitFor(
        [&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == Dlg; },
        5000);
    return Arrived ? QApplication::focusWidget() : nullptr;
}

// A dialog or menu the keys should have closed is closed by force, so a failure cannot hang.
void MustHaveClosed(QWidget* W) {
    if (!W->isVisible()) return;
    ADD_FAILURE() << W->metaObject()->className() << " stayed up";
    W->close();
}

QStringList Captions(const QMenu* Menu) {
    QStringList Items;
    for (const QAction* A : Menu->actions())
        if (!A->isSeparator()) Items << A->text();
    return Items;
}

// Where the strip's rectangle R lies on the screen, as the canvas shows it.
QRect OnScreen(TSchematicPanel* Panel, const QRect& R) {
    return QRect(Panel->RenderBox->mapToGlobal(R.topLeft() - QPoint(Panel->ScrollPos(), 0)),
                 R.size());
}

} // namespace

// Tab to the schematic, walk it with the arrows, edit a value, insert and delete blocks from
// the menu the keys open, delete with the Delete key, and take it all back with Ctrl+Z.
TEST_F(KeyboardTest, KeyboardOnlyWalkEditsInsertsDeletesAndUndoes) {
    StartShown();
    ASSERT_EQ(Letters(), "SCZ");
    TElement* C1 = Blocks.FindElement("C1");
    ASSERT_NE(C1, nullptr);
    const double Capacitance = C1->Value1.Get();

    // Tab reaches the canvas from the toolbar; arriving there clears nothing and selects
    // nothing by itself.
    Window->btnSimulate->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 30 && QApplication::focusWidget() != Canvas(); ++i)
        Key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Canvas());
    EXPECT_EQ(Blocks.Selected, nullptr);

    // Right walks the source, its elements, the filter and its capacitor in chain order.
    const std::vector<const TSelectable*> Expected{Blocks.Block(0), Blocks.Block(0)->ElementAt(0),
                                                   Blocks.Block(0)->ElementAt(1), Blocks.Block(1),
                                                   C1};
    for (size_t i = 0; i < Expected.size(); ++i) {
        Key(Qt::Key_Right);
        EXPECT_EQ(Blocks.Selected, Expected[i]) << "after " << i + 1 << " x Right";
        ASSERT_TRUE(Blocks.Selected && Blocks.Selected->Selected());
    }
    Key(Qt::Key_Left);
    EXPECT_EQ(Blocks.Selected, Blocks.Block(1));
    EXPECT_FALSE(C1->Selected());
    Key(Qt::Key_Right);
    ASSERT_EQ(Blocks.Selected, C1);

    // Enter opens the capacitor's dialog on its value; a new value and Enter take it.
    QString Title;
    OnNextModal<TdlgEditElement>([&](TdlgEditElement* Dlg) {
        Title = Dlg->windowTitle();
        QWidget* First = FocusIn(Dlg);
        EXPECT_EQ(First, Dlg->Edit("edtValue"));
        if (First == Dlg->Edit("edtValue")) {
            QTest::keyClick(First, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(First, "1000u");
            QTest::keyClick(First, Qt::Key_Return);
        }
        MustHaveClosed(Dlg);
    });
    Key(Qt::Key_Return);
    EXPECT_EQ(Title, "Edit capacitor properties");
    C1 = Blocks.FindElement("C1");
    ASSERT_NE(C1, nullptr);
    EXPECT_DOUBLE_EQ(C1->Value1.Get(), 1e-3);
    Reactivate();

    // Shift+F10 on the load opens its menu at the block; I chooses Insert, whose picker is
    // answered by keys too (Down from the RC default to LC, Enter).
    WalkTo(Blocks.Block(2));
    QStringList Items;
    QPoint MenuAt;
    OnNextModal<TfrmMakeFilter>([](TfrmMakeFilter* Picker) {
        QWidget* Focus = FocusIn(Picker);
        EXPECT_EQ(Focus, Picker->rbRC);
        if (Focus == Picker->rbRC) {
            QTest::keyClick(Focus, Qt::Key_Down);
            EXPECT_EQ(QApplication::focusWidget(), Picker->rbLC);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        MustHaveClosed(Picker);
    });
    OnNextMenu([&](QMenu* Menu) {
        Items = Captions(Menu);
        MenuAt = Menu->geometry().topLeft();
        QTest::keyClick(Menu, Qt::Key_I);
        MustHaveClosed(Menu);
    });
    const QRect LoadOnScreen = OnScreen(Window->pnlTop, Window->pnlTop->StripRect(Blocks.Block(2)));
    Key(Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(Items, (QStringList{"&Change", "&Insert"}));
    EXPECT_TRUE(LoadOnScreen.contains(MenuAt))
        << MenuAt.x() << "," << MenuAt.y() << " outside the block";
    ASSERT_EQ(Letters(), "SCLZ");
    Reactivate();

    // The Menu key on the new filter, D for Delete.
    WalkTo(Blocks.Block(2));
    OnNextMenu([&](QMenu* Menu) {
        Items = Captions(Menu);
        QTest::keyClick(Menu, Qt::Key_D);
        MustHaveClosed(Menu);
    });
    Key(Qt::Key_Menu);
    EXPECT_EQ(Items, (QStringList{"&Change", "&Insert", "&Delete"}));
    EXPECT_EQ(Letters(), "SCZ");
    // The window's shortcuts reach it only once it is active again after the menu.
    Reactivate();

    // Ctrl+Z brings it back; the Delete key takes it again, and the load refuses Delete.
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(Letters(), "SCLZ");
    WalkTo(Blocks.Block(2));
    Key(Qt::Key_Delete);
    ASSERT_EQ(Letters(), "SCZ");
    WalkTo(Blocks.Block(2));
    QString Refusal;
    OnNextModal<QMessageBox>([&](QMessageBox* Box) {
        Refusal = Box->text();
        if (QWidget* Focus = FocusIn(Box)) QTest::keyClick(Focus, Qt::Key_Return);
        MustHaveClosed(Box);
    });
    Key(Qt::Key_Delete);
    EXPECT_EQ(Refusal, "Sorry, deleting this block would create an illegal combination");
    EXPECT_EQ(Letters(), "SCZ");
    Reactivate();

    // Enter on a block opens its picker, on the block's own kind; Escape leaves it as it was.
    WalkTo(Blocks.Block(1));
    bool PickerOnC = false;
    OnNextModal<TfrmMakeFilter>([&](TfrmMakeFilter* Picker) {
        QWidget* Focus = FocusIn(Picker);
        PickerOnC = Focus == Picker->rbC && Picker->rbC->isChecked();
        if (Focus) QTest::keyClick(Focus, Qt::Key_Escape);
        MustHaveClosed(Picker);
    });
    Key(Qt::Key_Return);
    EXPECT_TRUE(PickerOnC);
    EXPECT_EQ(Letters(), "SCZ");
    Reactivate();

    // Undo all the way: the insert, then the capacitor's value.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Letters(), "SCLZ");
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Letters(), "SCZ");
    EXPECT_DOUBLE_EQ(Blocks.FindElement("C1")->Value1.Get(), 1e-3);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Blocks.FindElement("C1")->Value1.Get(), Capacitance);
    EXPECT_FALSE(Window->Document->Modified);
}

// The arrows stop at the ends, Home and End jump there, and a selection beyond the visible
// part of a wide chain is scrolled into view.
TEST_F(KeyboardTest, ArrowsStopAtTheEndsAndScrollTheSelectionIntoView) {
    StartShown();
    // A chain wider than the canvas: filters go in before the load.
    Window->resize(500, Window->height());
    QApplication::processEvents();
    while (Blocks.TotalWidth() < 2 * Canvas()->width()) {
        Blocks.Selected = Blocks.Block(Blocks.Count() - 1);
        OnNextModal<TfrmMakeFilter>([](TfrmMakeFilter* Picker) {
            if (QWidget* Focus = FocusIn(Picker)) QTest::keyClick(Focus, Qt::Key_Return);
            MustHaveClosed(Picker);
        });
        Blocks.PerformInsert();
    }
    ASSERT_TRUE(Window->pnlTop->ScrollBar1->isVisible());
    Reactivate();
    Canvas()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const std::vector<TSelectable*> Order = Window->pnlTop->ChainOrder();

    Key(Qt::Key_Left); // from nothing: the last object
    EXPECT_EQ(Blocks.Selected, Order.back());
    Key(Qt::Key_Right); // stays at the end
    EXPECT_EQ(Blocks.Selected, Order.back());
    auto Visible = [&](const TSelectable* S) {
        const QRect R = Window->pnlTop->StripRect(S).translated(-Window->pnlTop->ScrollPos(), 0);
        return R.left() >= 0 && R.right() < Canvas()->width();
    };
    EXPECT_TRUE(Visible(Blocks.Selected));
    EXPECT_GT(Window->pnlTop->ScrollPos(), 0);
    Key(Qt::Key_Home);
    EXPECT_EQ(Blocks.Selected, Order.front());
    EXPECT_EQ(Window->pnlTop->ScrollPos(), 0);
    Key(Qt::Key_Left); // stays at the start
    EXPECT_EQ(Blocks.Selected, Order.front());
    for (size_t i = 1; i < Order.size(); ++i) {
        Key(Qt::Key_Right);
        ASSERT_EQ(Blocks.Selected, Order[i]) << i;
        // Every object here is narrower than the canvas, so each fits wholly.
        EXPECT_TRUE(Visible(Order[i])) << i;
    }
    Key(Qt::Key_Home);
    Key(Qt::Key_End);
    EXPECT_EQ(Blocks.Selected, Order.back());
}

// The canvas shows that it has the focus; without the focus it shows the picture alone.
TEST_F(KeyboardTest, TheFocusedCanvasShowsAFocusMark) {
    StartShown();
    const QColor Mark = Canvas()->palette().color(QPalette::Highlight);
    Window->edtSimTime->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage Without = Canvas()->grab().toImage();
    Canvas()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage With = Canvas()->grab().toImage();
    const qreal R = With.devicePixelRatio();
    // The frame runs round the whole canvas: a point on the left edge and one on the right,
    // both on paper outside every picture's lines.
    for (const QPoint P : {QPoint(1, 75), QPoint(Canvas()->width() - 2, 75)}) {
        SCOPED_TRACE(P.x());
        EXPECT_EQ(With.pixelColor(P * R), Mark);
        EXPECT_NE(Without.pixelColor(P * R), Mark);
    }
    // The highlighted object gets a dotted frame of its own while the canvas has the focus:
    // the transformer, the source's first element, with and without the focus.
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    ASSERT_EQ(Blocks.Selected, Blocks.Block(0)->ElementAt(0));
    const QImage Focused = Canvas()->grab().toImage();
    Window->edtSimTime->setFocus(Qt::PopupFocusReason); // keeps the highlight
    QApplication::processEvents();
    ASSERT_EQ(Blocks.Selected, Blocks.Block(0)->ElementAt(0));
    const QImage Unfocused = Canvas()->grab().toImage();
    const QRect Box = Window->pnlTop->StripRect(Blocks.Selected);
    ASSERT_GT(Box.top(), 2);
    int Changed = 0;
    for (int X = Box.left() + 3; X <= Box.right() - 3; ++X)
        Changed += Focused.pixelColor(QPoint(X, Box.top()) * R) !=
                   Unfocused.pixelColor(QPoint(X, Box.top()) * R);
    EXPECT_GT(Changed, Box.width() / 4);
}

// During a run the canvas takes no keys: nothing is walked, edited or deleted.
TEST_F(KeyboardTest, DuringARunTheKeysEditNothing) {
    StartShown();
    Window->udSimTime->setValue(30000);
    Canvas()->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    ASSERT_EQ(Blocks.Selected, Blocks.Block(1));
    Window->btnSimulateClick();
    ASSERT_TRUE(Window->Running);
    // The schematic stays shown and scrollable during a run; its edits are locked.
    EXPECT_TRUE(Window->pnlTop->AreEditsLocked());
    const std::string Before = Letters();
    for (Qt::Key K : {Qt::Key_Right, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Menu}) {
        QTest::keyClick(Canvas(), K);
        QTest::keyClick(Window.get(), K);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(Letters(), Before);
    Window->btnCancelClick();
    WaitForRun();
    EXPECT_EQ(Letters(), Before);
}

// The canvas is a list of the chain's objects to accessibility tools; the highlighted one is
// its focused, selected item and its value, and every move is announced.
TEST_F(KeyboardTest, TheSchematicTellsAccessibilityToolsWhatIsSelected) {
    StartShown();
    // What the panel sends; the toolkit drops it unless a tool listens, as none does here.
    std::vector<std::pair<QAccessible::Event, int>> Heard;
    TSchematicPanel::OnAnnounce = [&](const QAccessibleEvent& Event) {
        if (Event.object() == Canvas()) Heard.emplace_back(Event.type(), Event.child());
    };
    struct TRestore {
        ~TRestore() { TSchematicPanel::OnAnnounce = nullptr; }
    } Restore;
    Canvas()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QAccessibleInterface* Box = QAccessible::queryAccessibleInterface(Canvas());
    ASSERT_NE(Box, nullptr);
    EXPECT_EQ(Box->text(QAccessible::Name), "Schematic");
    EXPECT_FALSE(Box->text(QAccessible::Description).isEmpty());
    EXPECT_EQ(Box->role(), QAccessible::List);
    const std::vector<TSelectable*> Order = Window->pnlTop->ChainOrder();
    ASSERT_EQ(Box->childCount(), static_cast<int>(Order.size()));
    auto Caption = [&](int Index) {
        return QString::fromStdString(TBlocks::BlockCaption(Blocks.Block(Index)));
    };
    EXPECT_EQ(Box->focusChild(), nullptr);

    const struct {
        const TSelectable* Target;
        QString Said;
    } Cases[] = {
        {Blocks.Block(0), Caption(0) + ", block 1 of 3"},
        {Blocks.Block(1), "C Filter, block 2 of 3"},
        {Blocks.FindElement("C1"),
         QString::fromStdString(Blocks.FindElement("C1")->LabelText()).replace('#', QChar(0x03A9)) +
             ", C Filter"},
        {Blocks.Block(0)->ElementAt(0),
         QString::fromStdString(Blocks.Block(0)->ElementAt(0)->LabelText())
                 .replace('#', QChar(0x03A9)) +
             ", " + Caption(0)},
        {Blocks.Block(2), Caption(2) + ", block 3 of 3"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Said.toStdString());
        Heard.clear();
        WalkTo(C.Target);
        const int Index =
            static_cast<int>(std::find(Order.begin(), Order.end(), C.Target) - Order.begin());
        QAccessibleInterface* Item = Box->focusChild();
        ASSERT_NE(Item, nullptr);
        EXPECT_EQ(Box->indexOfChild(Item), Index);
        EXPECT_EQ(Item->role(), QAccessible::ListItem);
        EXPECT_EQ(Item->text(QAccessible::Name), C.Said);
        EXPECT_EQ(Box->text(QAccessible::Value), C.Said);
        EXPECT_TRUE(Item->state().selected);
        EXPECT_TRUE(Item->state().focused);
        EXPECT_EQ(Item->parent(), Box);
        EXPECT_EQ(Item->rect(), OnScreen(Window->pnlTop, Window->pnlTop->StripRect(C.Target)));
        // The last move is told as a focus and a selection on the item.
        ASSERT_GE(Heard.size(), 2u);
        EXPECT_EQ(Heard[Heard.size() - 2], std::make_pair(QAccessible::Focus, Index));
        EXPECT_EQ(Heard.back(), std::make_pair(QAccessible::Selection, Index));
        for (int i = 0; i < Box->childCount(); ++i)
            EXPECT_EQ(Box->child(i)->state().selected, i == Index) << i;
    }
    // The pointer's highlight is told too (no focus move while the focus is elsewhere).
    Window->edtSimTime->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    Heard.clear();
    QTest::mouseMove(Canvas(), QPoint(150, 80));
    ASSERT_EQ(Blocks.Selected, Blocks.FindElement("C1"));
    const int C1Index =
        static_cast<int>(std::find(Order.begin(), Order.end(), Blocks.Selected) - Order.begin());
    EXPECT_EQ(Heard,
              (std::vector<std::pair<QAccessible::Event, int>>{{QAccessible::Selection, C1Index}}));
}

// The standard keys of the platform reach their commands, beside the program's own keys;
// no key belongs to two commands where both could act (the toolkit would run neither).
TEST_F(KeyboardTest, StandardShortcutsTriggerTheirCommandsAndNoKeyIsShared) {
    StartShown();
    Interaction = &Fake;
    TBoxAnswerer Answers(QMessageBox::No); // New and Exit ask to save the changed design
    int Opened = 0, SavedAs = 0, Printed = 0;
    Window->AskOpenFileName = [&] { return ++Opened, QString(); };
    Window->AskSaveFileName = [&] { return ++SavedAs, QString(); };
    Window->AskPrint = [&](QPrinter&) { return ++Printed, false; };
    const QString File = UserFile("walk.rpx");
    auto DeleteFilter = [&] {
        Blocks.DeselectAll();
        Blocks.Selected = Blocks.Block(1);
        Blocks.PerformDelete();
        Canvas()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    };
    const struct {
        const char* Name;
        QAction* Action;
        QList<QKeySequence> Keys; // the program's own and the platform's, all on the action
        std::function<void()> Before;
        std::function<bool()> Done;
    } Cases[] = {
        {"New", Window->actFileNew,
         QKeySequence::keyBindings(QKeySequence::New) << QKeySequence("Ctrl+N"), DeleteFilter,
         [&] { return Letters() == "SCZ"; }},
        {"Open",
         Window->actFileOpen,
         QKeySequence::keyBindings(QKeySequence::Open) << QKeySequence("Ctrl+O"),
         {},
         [&] { return Opened == 1; }},
        {"Save", Window->actFileSave,
         QKeySequence::keyBindings(QKeySequence::Save) << QKeySequence("Ctrl+S"),
         [&] { Window->Document->SetFileName(File); }, [&] { return QFileInfo::exists(File); }},
        {"Save as",
         Window->actFileSaveAs,
         QKeySequence::keyBindings(QKeySequence::SaveAs) << QKeySequence("Ctrl+Shift+S"),
         {},
         [&] { return SavedAs == 1; }},
        {"Print",
         Window->actFilePrintChart,
         QKeySequence::keyBindings(QKeySequence::Print) << QKeySequence("Ctrl+P"),
         {},
         [&] { return Printed == 1; }},
        {"Undo", Window->actEditUndo,
         QKeySequence::keyBindings(QKeySequence::Undo) << QKeySequence("Ctrl+Z"), DeleteFilter,
         [&] { return Letters() == "SCZ"; }},
        {"Redo", Window->actEditRedo,
         QKeySequence::keyBindings(QKeySequence::Redo) << QKeySequence("Ctrl+Shift+Z"),
         [&] {
             DeleteFilter();
             Window->EditUndo();
         },
         [&] { return Letters() == "SZ"; }},
        {"Help contents",
         Window->actHelpContents,
         QKeySequence::keyBindings(QKeySequence::HelpContents),
         {},
         [&] { return !Help.Pages.empty(); }},
        {"Quit",
         Window->actFileExit,
         QKeySequence::keyBindings(QKeySequence::Quit)
             << QKeySequence("Ctrl+Q") << QKeySequence("Alt+F4"),
         {},
         [&] { return !Window->isVisible(); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.Keys.isEmpty());
        for (const QKeySequence& K : C.Keys)
            EXPECT_TRUE(C.Action->shortcuts().contains(K)) << K.toString().toStdString();
        // Each key of the command runs it from the schematic (in a number box the editing
        // keys edit the text).
        for (const QKeySequence& K : C.Keys) {
            SCOPED_TRACE(K.toString().toStdString());
            if (C.Action == Window->actFileExit && K != C.Keys.front()) continue; // closes once
            Window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
            Canvas()->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            if (C.Before) C.Before();
            Opened = SavedAs = Printed = 0;
            Help.Pages.clear();
            QFile::remove(File);
            ASSERT_TRUE(Window->isVisible());
            ASSERT_EQ(QApplication::focusWidget(), Canvas());
            QTest::keySequence(Canvas(), K);
            QApplication::processEvents();
            EXPECT_TRUE(C.Done());
            if (C.Action == Window->actFileNew || C.Action == Window->actEditUndo ||
                C.Action == Window->actEditRedo) {
                // The next key starts from the default design again.
                Window->Document->FileNew();
            }
        }
        if (C.Action == Window->actFileSave) Window->Document->SetFileName(QString());
    }
}

TEST_F(KeyboardTest, NoKeyBelongsToTwoCommandsThatCanActTogether) {
    StartShown();
    // Every shortcut in the window, with the widgets it acts in (null: the whole window).
    struct TBinding {
        QString Owner;
        QKeySequence Key;
        std::vector<QWidget*> Scope;
    };
    std::vector<TBinding> Bindings;
    for (QAction* A : Window->findChildren<QAction*>()) {
        std::vector<QWidget*> Scope;
        if (A->shortcutContext() != Qt::WindowShortcut &&
            A->shortcutContext() != Qt::ApplicationShortcut)
            for (QObject* O : A->associatedObjects())
                if (auto* W = qobject_cast<QWidget*>(O); W && !qobject_cast<QMenu*>(W))
                    Scope.push_back(W);
        for (const QKeySequence& K : A->shortcuts())
            Bindings.push_back({"action " + A->objectName() + " " + A->text(), K, Scope});
    }
    for (QAbstractButton* B : Window->findChildren<QAbstractButton*>())
        if (!B->shortcut().isEmpty())
            Bindings.push_back({"button " + B->objectName(), B->shortcut(), {}});
    for (QShortcut* S : Window->findChildren<QShortcut*>()) {
        std::vector<QWidget*> Scope;
        if (S->context() != Qt::WindowShortcut && S->context() != Qt::ApplicationShortcut)
            if (auto* W = qobject_cast<QWidget*>(S->parent())) Scope.push_back(W);
        for (const QKeySequence& K : S->keys())
            Bindings.push_back({"shortcut " + S->objectName(), K, Scope});
    }
    ASSERT_GT(Bindings.size(), 10u);
    auto Overlap = [](const TBinding& A, const TBinding& B) {
        if (A.Scope.empty() || B.Scope.empty()) return true;
        for (QWidget* X : A.Scope)
            for (QWidget* Y : B.Scope)
                if (X == Y || X->isAncestorOf(Y) || Y->isAncestorOf(X)) return true;
        return false;
    };
    QStringList Shared;
    for (size_t i = 0; i < Bindings.size(); ++i)
        for (size_t j = i + 1; j < Bindings.size(); ++j)
            if (Bindings[i].Key == Bindings[j].Key && Bindings[i].Owner != Bindings[j].Owner &&
                Overlap(Bindings[i], Bindings[j]))
                Shared << Bindings[i].Key.toString() + ": " + Bindings[i].Owner + " / " +
                              Bindings[j].Owner;
    EXPECT_TRUE(Shared.isEmpty()) << Shared.join("\n").toStdString();
    // The program's own keys stay the first of each command.
    const std::map<QAction*, QKeySequence> Named{
        {Window->actFileNew, QKeySequence("Ctrl+N")},
        {Window->actFileOpen, QKeySequence("Ctrl+O")},
        {Window->actFileSave, QKeySequence("Ctrl+S")},
        {Window->actFilePrintSetup, QKeySequence("Ctrl+Alt+P")},
        {Window->actFileExit, QKeySequence("Alt+F4")},
    };
    for (const auto& [Action, Key] : Named)
        EXPECT_EQ(Action->shortcut(), Key) << Action->objectName().toStdString();
}

// Every control that Tab reaches has a name a screen reader can say, in the main window and
// in every dialog it opens.
namespace {
QStringList Unnamed(QWidget* Top) {
    QStringList Missing;
    for (QWidget* W : Top->findChildren<QWidget*>()) {
        if (W->window() != Top || !W->isVisibleTo(Top) || W->focusProxy()) continue;
        if (!(W->focusPolicy() & Qt::TabFocus)) continue;
        // The parts of compound controls are named through their owner.
        QWidget* Up = W->parentWidget();
        if (qobject_cast<QAbstractSpinBox*>(Up) || qobject_cast<QComboBox*>(Up)) continue;
        QAccessibleInterface* I = QAccessible::queryAccessibleInterface(W);
        const QString Name = I ? I->text(QAccessible::Name) : QString();
        if (!Name.contains(QRegularExpression("[A-Za-z]")))
            Missing
                << QString("%1 %2 \"%3\"").arg(W->metaObject()->className(), W->objectName(), Name);
    }
    return Missing;
}
} // namespace

TEST_F(KeyboardTest, EveryControlHasAnAccessibleName) {
    StartShown();
    Interaction = &Fake;
    std::array<double, 4> V{1, 0.5, 0.25, 2};
    auto Refs = [&V] {
        return std::array<TValueRef, 4>{TValueRef(V[0]), TValueRef(V[1]), TValueRef(V[2]),
                                        TValueRef(V[3])};
    };
    const struct {
        const char* Name;
        std::function<std::unique_ptr<QWidget>()> Make;
    } Cases[] = {
        {"main window", {}},
        {"transformer",
         [&] {
             return std::make_unique<TdlgEditElement>(Window.get(), TElementKind::ekTransformer,
                                                      Refs());
         }},
        {"rectifier",
         [&] { return std::make_unique<TdlgEditElement>(Window.get(), "1N4007", nullptr, "SS"); }},
        {"current sink",
         [&] {
             return std::make_unique<TdlgEditElement>(Window.get(), TElementKind::ekCurrentSink,
                                                      Refs());
         }},
        {"load resistor",
         [&] {
             return std::make_unique<TdlgEditElement>(Window.get(), TElementKind::ekLoadResistor,
                                                      Refs());
         }},
        {"series resistor",
         [&] {
             return std::make_unique<TdlgEditElement>(Window.get(), TElementKind::ekSeriesResistor,
                                                      Refs());
         }},
        {"capacitor",
         [&] {
             return std::make_unique<TdlgEditElement>(Window.get(), TElementKind::ekCapacitor,
                                                      Refs());
         }},
        {"inductor",
         [&] {
             return std::make_unique<TdlgEditElement>(Window.get(), TElementKind::ekInductor,
                                                      Refs());
         }},
        {"sweep",
         [&] {
             return std::make_unique<TdlgSweep>(Window.get(), Blocks, Window->RunOptions(), "C1");
         }},
        {"source picker", [&] { return std::make_unique<TfrmMakeSource>(Window.get()); }},
        {"filter picker", [&] { return std::make_unique<TfrmMakeFilter>(Window.get()); }},
        {"load picker", [&] { return std::make_unique<TfrmMakeLoad>(Window.get()); }},
        {"wizard", [&] { return std::make_unique<TdlgWizard>(Window.get()); }},
        {"off-load voltage calculator",
         [&] { return std::make_unique<TfrmOLVcalc>(Window.get()); }},
        {"source impedance calculator",
         [&] { return std::make_unique<TfrmZSRCcalc>(Window.get()); }},
        {"about", [&] { return std::make_unique<TfrmAbout>(Window.get()); }},
        {"system information", [&] { return std::make_unique<TdlgSystemInfo>(Window.get()); }},
        {"help", [&] { return std::make_unique<THelpWindow>(); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (!C.Make) {
            EXPECT_EQ(Unnamed(Window.get()).join("; ").toStdString(), "");
            continue;
        }
        const std::unique_ptr<QWidget> Dlg = C.Make();
        EXPECT_FALSE(Dlg->windowTitle().isEmpty());
        EXPECT_EQ(Unnamed(Dlg.get()).join("; ").toStdString(), "");
    }
}
