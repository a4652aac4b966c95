/*
 * Paints check box and radio indicators with the base style, then adds a text-coloured outline on
 * dark palettes; one instance, created on first request and parented to the application object,
 * serves all callers.
 */
#include "cIndicatorStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

namespace {

// Dark means the base is less bright than the text, by weighted RGB: base 30 under text 255 gives
// true, equal colours give false.
bool IsDarkPalette(const QPalette& P) {
    auto Luminance = [](const QColor& C) {
        return 0.3 * C.red() + 0.59 * C.green() + 0.11 * C.blue();
    };
    return Luminance(P.color(QPalette::Base)) < Luminance(P.color(QPalette::Text));
}

class TIndicatorStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                       const QWidget* Widget) const override {
        QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
        const bool Box =
            Element == PE_IndicatorCheckBox || Element == PE_IndicatorItemViewItemCheck;
        if ((!Box && Element != PE_IndicatorRadioButton) || !IsDarkPalette(Option->palette)) return;
        // An outline in the text colour, so an unticked box shows on a dark background.
        Painter->save();
        Painter->setRenderHint(QPainter::Antialiasing);
        QColor Outline = Option->palette.color(QPalette::Text);
        Outline.setAlpha(170);
        Painter->setPen(QPen(Outline, 1));
        Painter->setBrush(Qt::NoBrush);
        // A 16 by 16 rectangle shrinks to 13 by 13, so the one-pixel pen stays inside the
        // indicator.
        const QRectF R = QRectF(Option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        if (Box)
            Painter->drawRoundedRect(R, 1.5, 1.5);
        else
            Painter->drawEllipse(R);
        Painter->restore();
    }
};

} // namespace

QStyle* VisibleIndicatorStyle() {
    // QPointer becomes null when the style is destroyed, so a later call builds a new one instead
    // of returning a dangling pointer.
    static QPointer<QStyle> Style;
    if (!Style) {
        Style = new TIndicatorStyle;
        Style->setParent(qApp);
    }
    return Style;
}
