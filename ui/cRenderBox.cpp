#include "cRenderBox.h"

#include "uCoreBlocks.h"
#include "uMessages.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QVBoxLayout>

// ---- TQtCanvas ----

TQtCanvas::TQtCanvas(QPainter& Painter, bool AVector) : P(Painter), Vector(AVector) {}

void TQtCanvas::SetOrigin(int X, int Y) {
    OX = X;
    OY = Y;
}

void TQtCanvas::SetClip(const TRect& R) {
    P.setClipRect(QRect(QPoint(OX + R.Left, OY + R.Top), QPoint(OX + R.Right, OY + R.Bottom)));
}

void TQtCanvas::ClearClip() {
    P.setClipping(false);
}

const QImage& TQtCanvas::Picture(const std::string& Name, qreal Ratio) {
    static std::map<std::pair<std::string, int>, QImage> Cache;
    const int Key = qRound(Ratio * 100);
    auto It = Cache.find({Name, Key});
    if (It != Cache.end()) return It->second;
    QSvgRenderer Svg(QString(":/pictures/%1.svg").arg(QString::fromStdString(Name)));
    const QSize Size = Svg.isValid() ? Svg.defaultSize() : QSize(1, 150);
    QImage Image(Size * Ratio, QImage::Format_RGB32);
    Image.fill(Name.ends_with("dark") ? Qt::black : Qt::white);
    if (Svg.isValid()) {
        QPainter SP(&Image);
        SP.setRenderHint(QPainter::Antialiasing);
        Svg.render(&SP);
    }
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
    if (P.device()) Ratio = P.device()->devicePixelRatioF();
    P.drawImage(QPoint(OX + X, OY + Y), Picture(Name, Ratio));
}

void TQtCanvas::XorRect(const TRect& R, TColour C) {
    const QPainter::CompositionMode Old = P.compositionMode();
    P.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    P.fillRect(QRect(QPoint(OX + R.Left, OY + R.Top), QPoint(OX + R.Right, OY + R.Bottom)),
               QColor(C.R, C.G, C.B));
    P.setCompositionMode(Old);
}

void TQtCanvas::SetTextColour(TColour C) {
    P.setPen(QColor(C.R, C.G, C.B));
}

std::string TQtCanvas::FontName() const {
    return SymbolFont ? "Symbol" : P.font().family().toStdString();
}

// Fonts here carry the ohm sign, so "W" in "Symbol" becomes that sign in the current font.
void TQtCanvas::SetFontName(const std::string& Name) {
    SymbolFont = Name == "Symbol";
}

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

void TQtCanvas::TextOut(int X, int Y, const std::string& Text) {
    P.drawText(QPoint(OX + X, OY + Y + P.fontMetrics().ascent()), Shown(Text));
}

// ---- TRenderBox ----

TRenderBox::TRenderBox(QWidget* Parent) : QWidget(Parent) {
    // Opaque: the toolkit does not erase the background before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // A click gives it the focus, and with it the keys that edit the highlighted block.
    setFocusPolicy(Qt::ClickFocus);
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
        PaintBox1MouseDown(E->button(), E->globalPosition().toPoint());
    };
    RenderBox->OnDoubleClick = [this](QMouseEvent*) { PaintBox1DblClick(); };
    setFixedHeight(RenderBox->height());
}

int TSchematicPanel::ScrollPos() const {
    return ScrollBar1->value();
}

void TSchematicPanel::SetFrozen(bool On) {
    if (Frozen == On) return;
    Frozen = On;
    if (!Frozen) Layout();
}

void TSchematicPanel::Layout() {
    if (Frozen) return;
    ScrollBar1->setMinimum(0);
    const int Total = Blocks.TotalWidth();
    if (Total < RenderBox->width()) {
        ScrollBar1->setEnabled(false);
        ScrollBar1->hide();
        ScrollBar1->setMaximum(0);
        ScrollBar1->setValue(0);
        setFixedHeight(RenderBox->height());
    } else {
        ScrollBar1->setEnabled(true);
        ScrollBar1->setMaximum(Total - RenderBox->width());
        setFixedHeight(RenderBox->height() + ScrollBar1->height());
        ScrollBar1->setGeometry(0, height() - ScrollBar1->height(), width(), ScrollBar1->height());
        ScrollBar1->show();
    }
    RedrawSchematic();
}

void TSchematicPanel::RedrawSchematic() {
    // Drawing swaps pictures on dark-mode changes, which asks for a redraw again; the drawing
    // in progress already shows the new state.
    if (Drawing) return;
    if (Frozen) {
        RenderBox->update();
        return;
    }
    Drawing = true;
    const qreal Ratio = devicePixelRatioF();
    const int W = std::max(Blocks.TotalWidth(), RenderBox->width());
    const int H = RenderBox->height();
    if (SchematicBitmap.size() != QSize(W, H) * Ratio)
        SchematicBitmap = QImage(QSize(W, H) * Ratio, QImage::Format_RGB32);
    SchematicBitmap.setDevicePixelRatio(Ratio);
    SchematicBitmap.fill(Blocks.Dark ? Qt::black : Qt::white);
    {
        QPainter P(&SchematicBitmap);
        QFont F = font();
        F.setPixelSize(9);
        P.setFont(F);
        TQtCanvas Canvas(P);
        try {
            Blocks.DrawAll(Canvas);
        } catch (...) {
            Drawing = false;
            throw;
        }
    }
    Drawing = false;
    RenderBox->update();
}

void TSchematicPanel::PaintBox1Paint(QPainter& Painter) {
    if (SchematicBitmap.isNull()) return;
    if (OnBeforePaint) OnBeforePaint();
    const qreal Ratio = SchematicBitmap.devicePixelRatio();
    const QRect Target(0, 0, RenderBox->width(), RenderBox->height());
    // A box grown while frozen shows the last picture and blank paper beside it.
    Painter.fillRect(Target, Blocks.Dark ? Qt::black : Qt::white);
    const QRect Source(qRound(ScrollPos() * Ratio), 0, qRound(Target.width() * Ratio),
                       qRound(Target.height() * Ratio));
    Painter.drawImage(Target, SchematicBitmap, Source);
}

void TSchematicPanel::PaintBox1MouseMove(int X, int Y) {
    if (EditsLocked) return;
    Blocks.SelectAt(X + ScrollPos(), Y);
}

void TSchematicPanel::PaintBox1MouseDown(Qt::MouseButton Button, const QPoint& Global) {
    if (EditsLocked || Button != Qt::RightButton || !Blocks.Selected) return;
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

bool TSchematicPanel::Reselect(TSelectable* Target) {
    bool Present = false;
    for (int i = 0; i < Blocks.Count() && !Present; ++i) {
        TBlock* B = Blocks.Block(i);
        Present = B == Target;
        for (const auto& E : B->Elements)
            Present = Present || E.get() == Target;
    }
    if (!Present) return false;
    if (Blocks.Selected != Target) {
        Blocks.DeselectAll();
        Blocks.Selected = Target;
        Target->SetSelected(true);
    }
    return true;
}

void TSchematicPanel::PaintBox1DblClick() {
    if (EditsLocked) return;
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
    if (OnEdited) OnEdited();
}

void TSchematicPanel::resizeEvent(QResizeEvent*) {
    RenderBox->resize(width() - 2, RenderBox->height());
    Layout();
}
