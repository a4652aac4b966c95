/*
 * Draws a chain of blocks into an off-screen picture, shows a scrolled cut of it on a child
 * canvas, and turns mouse, keys and accessibility queries into selections and edits. Layout sizes
 * the scroll bar and calls RedrawSchematic, which renders the whole strip; painting then only
 * copies from that picture, so a change to the chain shows after a redraw. The canvas knows
 * nothing of the chain and hands its events to callbacks the panel installs. Strip coordinates are
 * canvas coordinates plus ScrollPos. Keyboard and accessibility share one numbering, the order
 * given by ChainOrder, and Blocks.Selected is the selection they all work on.
 */
#include "cRenderBox.h"

#include "uCoreBlocks.h"
#include "uMessages.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>

// ---- TQtCanvas ----

TQtCanvas::TQtCanvas(QPainter& Painter, bool AVector) : P(Painter), Vector(AVector) {}

// The origin is added by hand in each drawing call instead of moving the painter, whose own
// transformation stays as the caller set it.
void TQtCanvas::SetOrigin(int X, int Y) {
    OX = X;
    OY = Y;
}

void TQtCanvas::SetClip(const TRect& R) {
    // A QRect made from two corners includes both, so Left 0 and Right 10 cover 11 pixels.
    P.setClipRect(QRect(QPoint(OX + R.Left, OY + R.Top), QPoint(OX + R.Right, OY + R.Bottom)));
}

void TQtCanvas::ClearClip() {
    P.setClipping(false);
}

// Keeps rendered pictures for the whole run, shared by all canvases. The returned reference stays
// good while others are added, since a map does not move its entries.
const QImage& TQtCanvas::Picture(const std::string& Name, qreal Ratio) {
    static std::map<std::pair<std::string, int>, QImage> Cache;
    // The ratio is keyed in whole percent, 1.25 as 125, so tiny floating-point differences do not
    // cause a second rendering.
    const int Key = qRound(Ratio * 100);
    auto It = Cache.find({Name, Key});
    if (It != Cache.end()) return It->second;
    QSvgRenderer Svg(QString(":/pictures/%1.svg").arg(QString::fromStdString(Name)));
    // A picture that cannot be loaded becomes a blank strip 1 wide and 150 high, and that blank is
    // cached like any other.
    const QSize Size = Svg.isValid() ? Svg.defaultSize() : QSize(1, 150);
    // At ratio 1.5 a picture of 100 by 150 gets 150 by 225 real pixels.
    QImage Image(Size * Ratio, QImage::Format_RGB32);
    Image.fill(Name.ends_with("dark") ? Qt::black : Qt::white);
    if (Svg.isValid()) {
        QPainter SP(&Image);
        SP.setRenderHint(QPainter::Antialiasing);
        Svg.render(&SP);
    }
    // Set only after rendering, so the painter above filled the real pixels; from here on the
    // image draws at its logical size.
    Image.setDevicePixelRatio(Ratio);
    return Cache.emplace(std::pair{Name, Key}, Image).first->second;
}

void TQtCanvas::DrawPicture(const std::string& Name, int X, int Y) {
    if (Vector) {
        // Printers and vector files get the drawing itself, sharp at any resolution.
        QSvgRenderer Svg(QString(":/pictures/%1.svg").arg(QString::fromStdString(Name)));
        const QSize Size = Svg.isValid() ? Svg.defaultSize() : QSize(1, 150);
        const QRectF Target(OX + X, OY + Y, Size.width(), Size.height());
        P.fillRect(Target, Name.ends_with("dark") ? Qt::black : Qt::white);
        if (Svg.isValid()) Svg.render(&P, Target);
        return;
    }
    qreal Ratio = 1;
    // Taking the ratio from the target device lets the cached pixels land one to one on a scaled
    // screen.
    if (P.device()) Ratio = P.device()->devicePixelRatioF();
    P.drawImage(QPoint(OX + X, OY + Y), Picture(Name, Ratio));
}

// Filling the same rectangle with the same colour a second time restores the pixels: 255 over 200
// gives 55, and 255 over 55 gives 200 again.
void TQtCanvas::XorRect(const TRect& R, TColour C) {
    const QPainter::CompositionMode Old = P.compositionMode();
    P.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    P.fillRect(QRect(QPoint(OX + R.Left, OY + R.Top), QPoint(OX + R.Right, OY + R.Bottom)),
               QColor(C.R, C.G, C.B));
    // The mode belongs to the painter, so leaving it set would invert whatever is drawn next.
    P.setCompositionMode(Old);
}

void TQtCanvas::SetTextColour(TColour C) {
    P.setPen(QColor(C.R, C.G, C.B));
}

// Reports "Symbol" while that mode is on, so a caller that saves the name and sets it again later
// returns to the same mode.
std::string TQtCanvas::FontName() const {
    return SymbolFont ? "Symbol" : P.font().family().toStdString();
}

// Fonts here carry the ohm sign, so "W" in "Symbol" becomes that sign in the current font.
void TQtCanvas::SetFontName(const std::string& Name) {
    // Any other name just ends the symbol mode; the painter's real font stays unchanged.
    SymbolFont = Name == "Symbol";
}

// Measuring and drawing both go through this, so a width is that of the text really shown and not
// of the "W" passed in.
QString TQtCanvas::Shown(const std::string& Text) const {
    QString S = QString::fromStdString(Text);
    if (SymbolFont) S.replace('W', QChar(0x03A9));
    return S;
}

int TQtCanvas::TextWidth(const std::string& Text) {
    return P.fontMetrics().horizontalAdvance(Shown(Text));
}

int TQtCanvas::TextHeight(const std::string& Text) {
    return P.fontMetrics().boundingRect(Shown(Text)).height();
}

// Y is the top of the text, while drawText expects the baseline, hence the added ascent.
void TQtCanvas::TextOut(int X, int Y, const std::string& Text) {
    P.drawText(QPoint(OX + X, OY + Y + P.fontMetrics().ascent()), Shown(Text));
}

// ---- Accessibility ----

namespace {

// Gives null when the box is gone or its direct parent is not a panel; the accessibility code then
// reports an empty list.
TSchematicPanel* PanelOf(const TRenderBox* Box) {
    return Box ? qobject_cast<TSchematicPanel*>(Box->parentWidget()) : nullptr;
}

// One object of the chain as a list item: the Index-th of the panel's ChainOrder as it is
// when asked, so an edit of the chain never leaves it pointing at a deleted object.
class TSchematicItemAccessible : public QAccessibleInterface {
public:
    TSchematicItemAccessible(TRenderBox* ABox, int AIndex) : Box(ABox), Index(AIndex) {}
    // An item whose index lies past the end of a shortened chain reports itself invalid, and its
    // queries return empty answers.
    bool isValid() const override { return Target() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return Box ? Box->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return Box ? QAccessible::queryAccessibleInterface(Box.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text T) const override {
        const TSelectable* S = Target();
        if (!S || T != QAccessible::Name) return QString();
        // No null check is needed for the panel here: Target can only have found an object through
        // it.
        return PanelOf(Box)->Describe(S);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const TSelectable* S = Target();
        if (!S) return QRect();
        const TSchematicPanel* Panel = PanelOf(Box);
        // From strip to canvas by taking off the scroll position, then to the screen, which is
        // where accessibility tools expect rectangles.
        const QRect R = Panel->StripRect(S).translated(-Panel->ScrollPos(), 0);
        return QRect(Box->mapToGlobal(R.topLeft()), R.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State State;
        const TSelectable* S = Target();
        if (!S) return State;
        State.selectable = true;
        State.focusable = true;
        State.selected = S->Selected();
        State.focused = S->Selected() && Box->hasFocus();
        const TSchematicPanel* Panel = PanelOf(Box);
        // An item scrolled out of the canvas stays in the list but is marked invisible.
        State.invisible =
            !Panel->StripRect(S).translated(-Panel->ScrollPos(), 0).intersects(Box->rect());
        return State;
    }

private:
    const TSelectable* Target() const {
        const TSchematicPanel* Panel = PanelOf(Box);
        if (!Panel) return nullptr;
        // Built anew for each query; keeping the pointer instead would leave the item with a
        // deleted object after an edit.
        const std::vector<TSelectable*> Order = Panel->ChainOrder();
        return Index < static_cast<int>(Order.size()) ? Order[Index] : nullptr;
    }
    // A guarded pointer, because a tool may still hold the item after the box has been destroyed.
    QPointer<TRenderBox> Box;
    int Index;
};

// The canvas as a list of the chain's blocks and elements; the highlighted one is the
// focused item and the canvas's value.
class TSchematicAccessible : public QAccessibleWidget {
public:
    explicit TSchematicAccessible(TRenderBox* Box) : QAccessibleWidget(Box, QAccessible::List) {}
    ~TSchematicAccessible() override {
        // child registered these interfaces with the toolkit, which keeps them until they are
        // deleted by their id.
        for (QAccessible::Id Id : Items)
            QAccessible::deleteAccessibleInterface(Id);
    }
    int childCount() const override {
        const TSchematicPanel* Panel = PanelOf(Box());
        return Panel ? static_cast<int>(Panel->ChainOrder().size()) : 0;
    }
    QAccessibleInterface* child(int Index) const override {
        if (Index < 0 || Index >= childCount()) return nullptr;
        // Items are made on demand and strictly in order, so Items[i] stands for position i.
        // Asking for child 5 first registers 0 to 5. They are kept when the chain shrinks and
        // serve again when it grows.
        while (static_cast<int>(Items.size()) <= Index)
            Items.push_back(QAccessible::registerAccessibleInterface(
                new TSchematicItemAccessible(Box(), static_cast<int>(Items.size()))));
        return QAccessible::accessibleInterface(Items[Index]);
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        for (size_t i = 0; i < Items.size(); ++i)
            if (QAccessible::accessibleInterface(Items[i]) == Child) return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        const int Index = SelectedIndex();
        // Without the keyboard focus on the canvas no item is reported as focused, even if one is
        // selected.
        return Index >= 0 && Box()->hasFocus() ? child(Index) : nullptr;
    }
    QAccessibleInterface* childAt(int X, int Y) const override {
        // X and Y are screen coordinates, as are the item rectangles. A block comes before its own
        // elements in the order, so a point inside both yields the block.
        for (int i = 0; i < childCount(); ++i)
            if (child(i)->rect().contains(X, Y)) return child(i);
        return nullptr;
    }
    QString text(QAccessible::Text T) const override {
        if (T == QAccessible::Value) {
            const int Index = SelectedIndex();
            return Index >= 0 ? child(Index)->text(QAccessible::Name) : QString();
        }
        return QAccessibleWidget::text(T);
    }
    // Goes by each object's own selected flag, which is why SelectIndex sets that flag along with
    // Blocks.Selected.
    int SelectedIndex() const {
        const TSchematicPanel* Panel = PanelOf(Box());
        if (!Panel) return -1;
        const std::vector<TSelectable*> Order = Panel->ChainOrder();
        for (size_t i = 0; i < Order.size(); ++i)
            if (Order[i]->Selected()) return static_cast<int>(i);
        return -1;
    }

private:
    TRenderBox* Box() const { return static_cast<TRenderBox*>(widget()); }
    // Mutable because child is const in the toolkit's interface and still has to register missing
    // items.
    mutable std::vector<QAccessible::Id> Items;
};

// The toolkit asks this for objects of all kinds; null leaves the others to their usual
// interfaces.
QAccessibleInterface* SchematicAccessible(const QString&, QObject* Object) {
    if (auto* Box = qobject_cast<TRenderBox*>(Object)) return new TSchematicAccessible(Box);
    return nullptr;
}

} // namespace

// ---- TRenderBox ----

TRenderBox::TRenderBox(QWidget* Parent) : QWidget(Parent) {
    // The static's initialiser runs once, so the factory is installed with the first box and not
    // again for each further one.
    static const bool Factory = (QAccessible::installFactory(SchematicAccessible), true);
    (void)Factory;
    // Opaque: the toolkit does not erase the background before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held, and the highlight could
    // not follow the bare pointer.
    setMouseTracking(true);
    // Tab and a click give it the focus, and with it the keys that walk and edit the chain.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName("Schematic");
    setAccessibleDescription("Left and Right choose a block or element, Enter edits it, the "
                             "Menu key or Shift+F10 opens its menu, Insert adds a filter before "
                             "a block and Delete removes a filter");
}

void TRenderBox::keyPressEvent(QKeyEvent* E) {
    // True from the callback means the key was used up. Otherwise the base class ignores it, so it
    // can travel on to the parent.
    if (OnKey && OnKey(E)) return;
    QWidget::keyPressEvent(E);
}

void TRenderBox::keyReleaseEvent(QKeyEvent* E) {
    // The menu key's press already opened the menu; its release must not open another.
    if (E->key() == Qt::Key_Menu) return;
    QWidget::keyReleaseEvent(E);
}

void TRenderBox::contextMenuEvent(QContextMenuEvent* E) {
    // The keys open the menu at the highlighted object and the right button at the pointer;
    // the toolkit's own request would open it twice.
    E->accept();
}

void TRenderBox::focusInEvent(QFocusEvent* E) {
    QWidget::focusInEvent(E);
    // The focus marks are drawn in the paint callback, so gaining the focus, like losing it below,
    // needs a repaint.
    update();
}

void TRenderBox::focusOutEvent(QFocusEvent* E) {
    QWidget::focusOutEvent(E);
    update();
}

void TRenderBox::paintEvent(QPaintEvent*) {
    QPainter P(this);
    if (OnPaint) OnPaint(P);
}

void TRenderBox::mouseMoveEvent(QMouseEvent* E) {
    if (OnMouseMove) OnMouseMove(E);
}

void TRenderBox::mousePressEvent(QMouseEvent* E) {
    if (OnMouseDown) OnMouseDown(E);
}

void TRenderBox::mouseDoubleClickEvent(QMouseEvent* E) {
    if (OnDoubleClick) OnDoubleClick(E);
}

// ---- TSchematicPanel ----

TSchematicPanel::TSchematicPanel(TBlocks& Chain, QWidget* Parent) : QFrame(Parent), Blocks(Chain) {
    setObjectName("pnlTop");
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The box must stay a direct child of the panel, because PanelOf finds the panel through the
    // box's parent.
    RenderBox = new TRenderBox(this);
    RenderBox->setObjectName("RenderBox");
    RenderBox->setGeometry(1, 1, 550, 150);
    ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
    ScrollBar1->setObjectName("ScrollBar1");
    ScrollBar1->setMinimum(0);
    ScrollBar1->setPageStep(50);
    ScrollBar1->setFixedHeight(13);
    ScrollBar1->hide();
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { RedrawSchematic(); });
    RenderBox->OnPaint = [this](QPainter& P) { PaintBox1Paint(P); };
    RenderBox->OnMouseMove = [this](QMouseEvent* E) {
        PaintBox1MouseMove(E->position().toPoint().x(), E->position().toPoint().y());
    };
    RenderBox->OnMouseDown = [this](QMouseEvent* E) {
        // The global position is passed on because the menu opens in screen coordinates.
        PaintBox1MouseDown(E->button(), E->globalPosition().toPoint());
    };
    RenderBox->OnDoubleClick = [this](QMouseEvent*) { PaintBox1DblClick(); };
    RenderBox->OnKey = [this](QKeyEvent* E) { return KeyPress(E); };
    setFixedHeight(RenderBox->height());
}

int TSchematicPanel::ScrollPos() const {
    return ScrollBar1->value();
}

// While frozen, Layout does nothing and redraws only show the old picture again, so thawing runs
// Layout once to catch up with the chain.
void TSchematicPanel::SetFrozen(bool On) {
    if (Frozen == On) return;
    Frozen = On;
    if (!Frozen) Layout();
}

void TSchematicPanel::Layout() {
    if (Frozen) return;
    ScrollBar1->setMinimum(0);
    const int Total = Blocks.TotalWidth();
    // A chain narrower than the canvas needs no bar. Its value goes back to 0, or the cut would
    // stay shifted to the right.
    if (Total < RenderBox->width()) {
        ScrollBar1->setEnabled(false);
        ScrollBar1->hide();
        ScrollBar1->setMaximum(0);
        ScrollBar1->setValue(0);
        setFixedHeight(RenderBox->height());
    } else {
        ScrollBar1->setEnabled(true);
        // The maximum is the part that does not fit: a strip of 800 in a canvas of 550 scrolls
        // from 0 to 250.
        ScrollBar1->setMaximum(Total - RenderBox->width());
        setFixedHeight(RenderBox->height() + ScrollBar1->height());
        // Uses the panel height set just before, so the bar sits at the bottom edge; swapping the
        // two would place it by the old height.
        ScrollBar1->setGeometry(0, height() - ScrollBar1->height(), width(), ScrollBar1->height());
        ScrollBar1->show();
    }
    RedrawSchematic();
}

void TSchematicPanel::RedrawSchematic() {
    // Drawing swaps pictures on dark-mode changes, which asks for a redraw again; the drawing
    // in progress already shows the new state.
    if (Drawing) return;
    // The chain may be changing while frozen, so it is not drawn; the canvas repaints from the
    // last finished picture.
    if (Frozen) {
        RenderBox->update();
        return;
    }
    Drawing = true;
    const qreal Ratio = devicePixelRatioF();
    // The picture holds the whole strip, and at least the canvas width, so a short chain still has
    // paper to its right.
    const int W = std::max(Blocks.TotalWidth(), RenderBox->width());
    const int H = RenderBox->height();
    if (SchematicBitmap.size() != QSize(W, H) * Ratio)
        SchematicBitmap = QImage(QSize(W, H) * Ratio, QImage::Format_RGB32);
    // Must come before the painter is opened, so the blocks draw in logical units whatever the
    // screen's scale.
    SchematicBitmap.setDevicePixelRatio(Ratio);
    SchematicBitmap.fill(Blocks.Dark ? Qt::black : Qt::white);
    {
        // The enclosing block ends the painter before the picture is handed to the canvas.
        QPainter P(&SchematicBitmap);
        QFont F = font();
        // A size in pixels, not points, keeps labels in proportion to the pictures whatever the
        // font resolution.
        F.setPixelSize(9);
        P.setFont(F);
        TQtCanvas Canvas(P);
        try {
            Blocks.DrawAll(Canvas);
        } catch (...) {
            // Left set, this flag would make every later redraw return at the guard above.
            Drawing = false;
            throw;
        }
    }
    Drawing = false;
    RenderBox->update();
    // Selections made by the mouse or a command are not reported where they happen; the redraw
    // that follows them is where tools get to hear of them.
    Announce();
}

void TSchematicPanel::PaintBox1Paint(QPainter& Painter) {
    // Nothing to copy until the first redraw has built the picture.
    if (SchematicBitmap.isNull()) return;
    if (OnBeforePaint) OnBeforePaint();
    const qreal Ratio = SchematicBitmap.devicePixelRatio();
    const QRect Target(0, 0, RenderBox->width(), RenderBox->height());
    // A box grown while frozen shows the last picture and blank paper beside it.
    Painter.fillRect(Target, Blocks.Dark ? Qt::black : Qt::white);
    // The source is counted in real pixels: at ratio 1.5, a scroll position of 100 and a width of
    // 550 read 825 pixels from 150 on.
    const QRect Source(qRound(ScrollPos() * Ratio), 0, qRound(Target.width() * Ratio),
                       qRound(Target.height() * Ratio));
    Painter.drawImage(Target, SchematicBitmap, Source);
    if (!RenderBox->hasFocus()) return;
    // The focus mark: a frame round the canvas and a dotted one round the highlighted object.
    Painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(Target.adjusted(1, 1, -1, -1));
    // Skipped while frozen, since the selected object may no longer match the old picture on show.
    if (!Frozen && Blocks.Selected) {
        const QRect R = StripRect(Blocks.Selected).translated(-ScrollPos(), 0);
        Painter.setPen(QPen(Blocks.Dark ? Qt::white : Qt::black, 1, Qt::DotLine));
        Painter.drawRect(R.intersected(Target.adjusted(2, 2, -3, -3)));
    }
}

void TSchematicPanel::PaintBox1MouseMove(int X, int Y) {
    if (EditsLocked) return;
    // The scroll position turns the canvas coordinate into the strip's, which is what the blocks
    // are placed in.
    Blocks.SelectAt(X + ScrollPos(), Y);
}

void TSchematicPanel::PaintBox1MouseDown(Qt::MouseButton Button, const QPoint& Global) {
    // With edits locked neither pointer nor menu touches the chain.
    if (EditsLocked || Button != Qt::RightButton) return;
    RunMenu(Global);
}

void TSchematicPanel::RunMenu(const QPoint& Global) {
    if (EditsLocked || !Blocks.Selected) return;
    // Remembered before the menu opens, because Blocks.Selected may be different once it closes.
    TSelectable* Target = Blocks.Selected;
    const TMenuCommand Command = Target->Popup(Global.x(), Global.y());
    if (Command == TMenuCommand::None) return;
    // Closing the menu hands the focus back to where it was, and a control there may have
    // cleared the selection; the command acts on the object the menu was opened on.
    Guarded([&] {
        if (!Reselect(Target)) return;
        Blocks.RunCommand(Command);
    });
}

// Looks for the object by comparing addresses only. Target may have been deleted while the menu
// was open, so it must not be followed before it is found in the chain.
bool TSchematicPanel::Reselect(TSelectable* Target) {
    bool Present = false;
    for (int i = 0; i < Blocks.Count() && !Present; ++i) {
        TBlock* B = Blocks.Block(i);
        Present = B == Target;
        for (const auto& E : B->Elements)
            Present = Present || E.get() == Target;
    }
    if (!Present) return false;
    if (Blocks.Selected != Target) Blocks.Select(Target);
    return true;
}

void TSchematicPanel::PaintBox1DblClick() {
    if (EditsLocked) return;
    // Shared by the double click and the Enter key, so both obey the lock and the error handling.
    Guarded([&] { Blocks.EditSelected(); });
}

void TSchematicPanel::Guarded(const std::function<void()>& Command) {
    // An edit that fails aborts with its message; nothing escapes into the event loop.
    try {
        Command();
    } catch (const std::exception& E) {
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OK, QString());
    }
    // Runs after a failed command too, since it may have changed part of the chain before it
    // raised.
    if (OnEdited) OnEdited();
}

void TSchematicPanel::resizeEvent(QResizeEvent*) {
    // The box starts 1 pixel in from the left, so 2 less than the panel's width leaves the same
    // margin on the right.
    RenderBox->resize(width() - 2, RenderBox->height());
    Layout();
}

// ---- Keys ----

std::vector<TSelectable*> TSchematicPanel::ChainOrder() const {
    // Each block is followed by its elements, from left to right. Two blocks with two and one
    // elements give five entries: the blocks at 0 and 3, the elements at 1, 2 and 4.
    std::vector<TSelectable*> Order;
    for (int i = 0; i < Blocks.Count(); ++i) {
        TBlock* B = Blocks.Block(i);
        Order.push_back(B);
        for (const auto& E : B->Elements)
            Order.push_back(E.get());
    }
    return Order;
}

QRect TSchematicPanel::StripRect(const TSelectable* Target) const {
    // An element's area may reach past the last picture; only the strip itself is shown.
    const QRect Strip(0, 0, Blocks.TotalWidth(), RenderBox->height());
    // An element's area is stored relative to its block, so the widths of the blocks before it are
    // added up: after a block 100 wide, an element at 20 lies at 120.
    int Left = 0;
    for (int i = 0; i < Blocks.Count(); ++i) {
        const TBlock* B = Blocks.Block(i);
        if (B == Target) return QRect(Left, 0, B->Width(), RenderBox->height());
        for (const auto& E : B->Elements)
            if (E.get() == Target)
                return QRect(QPoint(Left + E->HitRect.Left, E->HitRect.Top),
                             QPoint(Left + E->HitRect.Right, E->HitRect.Bottom))
                    .intersected(Strip);
        Left += B->Width();
    }
    // An object not in the chain, or null, gives an empty rectangle.
    return QRect();
}

QString TSchematicPanel::Describe(const TSelectable* Target) const {
    for (int i = 0; i < Blocks.Count(); ++i) {
        const TBlock* B = Blocks.Block(i);
        const QString Caption = QString::fromStdString(TBlocks::BlockCaption(B));
        if (B == Target)
            return QString("%1, block %2 of %3").arg(Caption).arg(i + 1).arg(Blocks.Count());
        // An element is named by its label followed by its block's caption, with "#" in the label
        // spoken as the ohm sign.
        for (const auto& E : B->Elements)
            if (E.get() == Target)
                return QString::fromStdString(E->LabelText()).replace('#', QChar(0x03A9)) + ", " +
                       Caption;
    }
    return QString();
}

void TSchematicPanel::MoveSelection(int Step) {
    const std::vector<TSelectable*> Order = ChainOrder();
    if (Order.empty()) return;
    // A null or vanished selection is not found, and that counts as nothing selected.
    const auto At = std::find(Order.begin(), Order.end(), Blocks.Selected);
    // From nothing, Right starts at the source and Left at the load.
    if (At == Order.end())
        SelectIndex(Step > 0 ? 0 : static_cast<int>(Order.size()) - 1);
    else
        SelectIndex(static_cast<int>(At - Order.begin()) + Step);
}

// Limits the index to the chain, so stepping right from the last of five objects asks for 5 and
// stays at 4. An object already selected is still scrolled into view.
void TSchematicPanel::SelectIndex(int Index) {
    const std::vector<TSelectable*> Order = ChainOrder();
    if (Order.empty()) return;
    TSelectable* Target = Order[std::clamp(Index, 0, static_cast<int>(Order.size()) - 1)];
    if (Target != Blocks.Selected) {
        // The old object's flag must be cleared first. Then both records are set: painting and
        // menus read Blocks.Selected, accessibility reads the object's flag.
        Blocks.DeselectAll();
        Blocks.Selected = Target;
        Target->SetSelected(true);
    }
    // Into view: the object's left edge wins over its right where it is wider than the box.
    const QRect R = StripRect(Target);
    const int Width = RenderBox->width();
    // right() is the last pixel inside, hence the 1: for a right edge at 599 and a width of 550
    // the bar goes to 50, which shows pixels 50 to 599.
    if (R.right() >= ScrollPos() + Width) ScrollBar1->setValue(R.right() - Width + 1);
    if (R.left() < ScrollPos()) ScrollBar1->setValue(R.left());
    // Scrolling may already have announced the selection through a redraw; Announce then finds it
    // told and stays silent.
    Announce();
    RenderBox->update();
}

void TSchematicPanel::ShowSelectionMenu() {
    if (!Blocks.Selected) return;
    const QRect Visible = RenderBox->rect();
    const QRect R = StripRect(Blocks.Selected).translated(-ScrollPos(), 0).intersected(Visible);
    // An object scrolled fully out of sight has no visible centre, so the menu opens at the canvas
    // corner instead.
    const QPoint At = R.isEmpty() ? Visible.topLeft() : R.center();
    RunMenu(RenderBox->mapToGlobal(At));
}

bool TSchematicPanel::KeyPress(QKeyEvent* E) {
    if (Frozen) return false;
    // Keys on the number pad carry their own modifier; dropping it lets its arrows and Enter work
    // like the main ones.
    const Qt::KeyboardModifiers Mods = E->modifiers() & ~Qt::KeypadModifier;
    switch (E->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (Mods != Qt::NoModifier) return false;
        MoveSelection(E->key() == Qt::Key_Right ? 1 : -1);
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (Mods != Qt::NoModifier) return false;
        // End on an empty chain asks for -1, which does no harm because SelectIndex returns before
        // using the index.
        SelectIndex(E->key() == Qt::Key_End ? static_cast<int>(ChainOrder().size()) - 1 : 0);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (Mods != Qt::NoModifier || !Blocks.Selected) return false;
        PaintBox1DblClick();
        return true;
    case Qt::Key_Menu:
        // The key counts as handled even when nothing is selected and no menu opens.
        ShowSelectionMenu();
        return true;
    case Qt::Key_F10:
        if (Mods != Qt::ShiftModifier) return false;
        ShowSelectionMenu();
        return true;
    default:
        return false;
    }
}

void TSchematicPanel::Announce() {
    if (Blocks.Selected == Told) return;
    // Recorded even when the selection is now null, so choosing the same object again later is
    // announced as new.
    Told = Blocks.Selected;
    const std::vector<TSelectable*> Order = ChainOrder();
    const auto At = std::find(Order.begin(), Order.end(), Told);
    // A cleared selection has no place in the order, so no event is sent for it.
    if (At == Order.end()) return;
    const int Index = static_cast<int>(At - Order.begin());
    // Tools follow the focus to the highlighted object while the canvas has the focus, and
    // hear of the new selection always.
    QAccessible::Event Kinds[] = {QAccessible::Focus, QAccessible::Selection};
    for (QAccessible::Event Kind : Kinds) {
        if (Kind == QAccessible::Focus && !RenderBox->hasFocus()) continue;
        QAccessibleEvent Event(RenderBox, Kind);
        // The number matches what the canvas's accessible list returns for child, as both count
        // along ChainOrder.
        Event.setChild(Index);
        // The callback sees each event just before the toolkit passes it on.
        if (OnAnnounce) OnAnnounce(Event);
        QAccessible::updateAccessibility(&Event);
    }
}
