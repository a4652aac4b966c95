// The drawing surface the core draws block pictures and labels on. The designer implements it
// on QPainter; tests record the calls.
#pragma once

#include <cstdint>
#include <string>

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect&) const = default;
    // Edges are part of the rectangle.
    bool Contains(int X, int Y) const { return Left <= X && X <= Right && Top <= Y && Y <= Bottom; }
};

struct TColour {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TColour&) const = default;
};

constexpr TColour clBlack{0, 0, 0};
constexpr TColour clWhite{255, 255, 255};
// Selection highlight: every pixel is XORed with it.
constexpr TColour clHighlightXor{0, 0, 64};

class TCanvas {
public:
    virtual ~TCanvas() = default;
    // Coordinates of every call below are relative to the origin.
    virtual void SetOrigin(int X, int Y) = 0;
    // Drawing outside the clip rectangle (edges included) is discarded.
    virtual void SetClip(const TRect& R) = 0;
    virtual void ClearClip() = 0;
    virtual void DrawPicture(const std::string& Name, int X, int Y) = 0;
    // XORs every pixel of R, edges included, with C.
    virtual void XorRect(const TRect& R, TColour C) = 0;
    virtual void SetTextColour(TColour C) = 0;
    virtual std::string FontName() const = 0;
    virtual void SetFontName(const std::string& Name) = 0;
    virtual int TextWidth(const std::string& Text) = 0;
    virtual int TextHeight(const std::string& Text) = 0;
    // Draws Text with its top-left corner at X, Y, background transparent.
    virtual void TextOut(int X, int Y, const std::string& Text) = 0;
};

// Draws Text where each "#" stands for the ohm sign: the letter "W" in the font "Symbol".
void TextOutSymbol(TCanvas& Canvas, int X, int Y, const std::string& Text);
int TextWidthSymbol(TCanvas& Canvas, const std::string& Text);
