#pragma once

#include "Onboarding/OnboardingLayer.h"

#include <QWidget>

#include <map>

class QPainter;

namespace varnulo {

class DesktopPreviewCard;

// An onboarding page's animated picture: a fixed size, a name for assistive tools, and a redraw
// of what looks different whenever the window's animation phase moves. What does not depend on
// the phase is kept in layers and copied, so a frame draws only what moves.
class OnboardingIllustration : public QWidget {
    Q_OBJECT
public:
    // 0 draws the resting look, 1 the other one; values between blend them.
    void setAnimationPhase(double phase);
    double animationPhase() const { return m_phase; }

    // Off: every frame is drawn from scratch (the reference look).
    void setLayerCaching(bool caching);

    QSize sizeHint() const override { return m_size; }

    // `value` (0 to 1) in the steps a screen shows: a picture drawn from it changes only when
    // the step does, so a frame knows exactly what it must draw again.
    static double inScreenSteps(double value);

protected:
    OnboardingIllustration(QSize size, const QString& accessibleName, QWidget* parent);

    // The part of the widget that looks different at phase `to` than at `from`; empty when
    // nothing does.
    virtual QRectF changedArea(double from, double to) const = 0;
    // Draws the picture at the current phase; `area` is what needs drawing.
    virtual void paintFrame(QPainter& painter, const QRect& area) = 0;

    void paintEvent(QPaintEvent* event) final;

    OnboardingLayer& layer(int index);

    // The translucent rounded panel each picture stands on.
    static void paintPanel(QPainter& painter, const QRectF& panel, double radius, double fillOpacity);
    // A panel the widget's width, centred to hold `contentHeight` inside `padding`.
    QRectF centredPanel(double contentHeight, double padding) const;
    // Draws what never moves (the panel and `extra`, if given) through the layer of index 0.
    void drawStill(QPainter& painter, const QRectF& panel, double radius, double fillOpacity,
                   const OnboardingLayer::Paint& extra = {});
    // Draws `card` in `rect` through layer `index`: the whole card at `opacity`.
    void drawCard(QPainter& painter, int index, const DesktopPreviewCard& card, const QRectF& rect, double opacity);
    // The area drawCard() covers for a card in `rect`.
    QRectF cardArea(const QRectF& rect) const;

private:
    QSize m_size;
    double m_phase = 0.0;
    QRect m_pendingUpdate;
    bool m_layerCaching = true;
    std::map<int, OnboardingLayer> m_layers;
};

} // namespace varnulo
