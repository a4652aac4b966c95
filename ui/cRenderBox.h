// The schematic: block pictures drawn side by side with their labels, scrolled, pointed at and
// edited through context menus and double clicks.
#pragma once

#include "uCanvas.h"

#include <QFrame>
#include <QImage>
#include <QPainter>

#include <functional>
#include <map>
#include <vector>

class QScrollBar;
class TBlocks;
class TSelectable;

// TCanvas on a QPainter. Pictures are the compiled-in SVGs rendered at the target's pixel
// ratio; "Symbol" text is drawn as the ohm sign in the current font.
class TQtCanvas : public TCanvas {
public:
    // Vector: pictures are drawn from their SVG sources instead of cached bitmaps (printing).
    explicit TQtCanvas(QPainter& Painter, bool Vector = false);
    void SetOrigin(int X, int Y) override;
    void SetClip(const TRect& R) override;
    void ClearClip() override;
    void DrawPicture(const std::string& Name, int X, int Y) override;
    void XorRect(const TRect& R, TColour C) override;
    void SetTextColour(TColour C) override;
    std::string FontName() const override;
    void SetFontName(const std::string& Name) override;
    int TextWidth(const std::string& Text) override;
    int TextHeight(const std::string& Text) override;
    void TextOut(int X, int Y, const std::string& Text) override;

    // A block picture rendered for a pixel ratio, cached.
    static const QImage& Picture(const std::string& Name, qreal Ratio);

private:
    QString Shown(const std::string& Text) const;
    QPainter& P;
    bool Vector;
    int OX = 0, OY = 0;
    bool SymbolFont = false;
};

// The paint box: opaque, copies the off-screen picture at the scroll offset. It takes the
// focus by Tab and by a click, and then the keys that walk and edit the chain.
class TRenderBox : public QWidget {
    Q_OBJECT
public:
    explicit TRenderBox(QWidget* Parent);
    std::function<void(QPainter&)> OnPaint;
    std::function<void(QMouseEvent*)> OnMouseMove, OnMouseDown, OnDoubleClick;
    // A key pressed while the box has the focus; true when it was used.
    std::function<bool(QKeyEvent*)> OnKey;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* E) override;
    void mousePressEvent(QMouseEvent* E) override;
    void mouseDoubleClickEvent(QMouseEvent* E) override;
    void keyPressEvent(QKeyEvent* E) override;
    void keyReleaseEvent(QKeyEvent* E) override;
    void contextMenuEvent(QContextMenuEvent* E) override;
    void focusInEvent(QFocusEvent* E) override;
    void focusOutEvent(QFocusEvent* E) override;
};

// pnlTop: the canvas and its scroll bar over the chain.
class TSchematicPanel : public QFrame {
    Q_OBJECT
public:
    TSchematicPanel(TBlocks& Chain, QWidget* Parent);

    TRenderBox* RenderBox = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QImage SchematicBitmap;

    // Scroll bar and panel height for the chain's width, then a redraw.
    void Layout();
    void RedrawSchematic();
    int ScrollPos() const;
    // While frozen (a run holds the chain) the panel shows the picture it last drew and reads
    // nothing of the chain; unfrozen, it lays itself out and draws again.
    void SetFrozen(bool On);
    bool IsFrozen() const { return Frozen; }
    // While a run goes on the schematic can be looked at and scrolled, but no click edits or
    // selects: the editing commands wait for the run's end.
    void SetEditsLocked(bool On) { EditsLocked = On; }
    bool AreEditsLocked() const { return EditsLocked; }

    // Called before every paint (the window's dark-mode check).
    std::function<void()> OnBeforePaint;
    // Called after a menu command or a double click ran, with the chain possibly changed.
    std::function<void()> OnEdited;

    void PaintBox1Paint(QPainter& Painter);
    void PaintBox1MouseMove(int X, int Y);
    void PaintBox1MouseDown(Qt::MouseButton Button, const QPoint& Global);
    void PaintBox1DblClick();

    // The objects the keys walk: each block, then its elements, from the source to the load.
    std::vector<TSelectable*> ChainOrder() const;
    // Moves the highlight Step objects along ChainOrder (from the first or the last when
    // nothing is highlighted) and scrolls it into view.
    void MoveSelection(int Step);
    // Highlights the object at Index of ChainOrder (clamped to its ends), scrolled into view.
    void SelectIndex(int Index);
    // The highlighted object's context menu at its place on the screen.
    void ShowSelectionMenu();
    // Where Target lies on the strip, in strip coordinates; empty when it is not in the chain.
    QRect StripRect(const TSelectable* Target) const;
    // What a screen reader says for Target: "RC Filter Section, block 2 of 4", "C1 4700uF 0.1Ω".
    QString Describe(const TSelectable* Target) const;
    // Sees each event the panel sends to accessibility tools (which the toolkit passes on only
    // while a tool listens); tests record them.
    static inline std::function<void(const class QAccessibleEvent&)> OnAnnounce;
    // The keys of the focused canvas; true when the key was used.
    bool KeyPress(QKeyEvent* E);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void Guarded(const std::function<void()>& Command);
    // The highlighted object's context menu at a screen point; its command acts on it.
    void RunMenu(const QPoint& Global);
    // Selects Target again when it is still in the chain; false when it is gone.
    bool Reselect(class TSelectable* Target);
    TBlocks& Blocks;
    bool Drawing = false;
    bool Frozen = false;
    bool EditsLocked = false;
    // The object accessibility tools were last told about.
    const TSelectable* Told = nullptr;
    void Announce();
};
