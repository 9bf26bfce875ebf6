#pragma once

#include <QColor>

namespace varnulo {

// The onboarding window's colours: the system's named colours as a dark appearance shows them,
// and white at the opacities the pages use over the backdrop.
class OnboardingPalette {
public:
    static QColor cyan() { return QColor(100, 210, 255); }
    static QColor indigo() { return QColor(94, 92, 230); }
    static QColor mint() { return QColor(99, 230, 226); }
    static QColor purple() { return QColor(191, 90, 242); }
    static QColor green() { return QColor(48, 209, 88); }
    static QColor orange() { return QColor(255, 159, 10); }
    static QColor white(double opacity = 1.0) { return withOpacity(Qt::white, opacity); }
    static QColor black(double opacity = 1.0) { return withOpacity(Qt::black, opacity); }
    static QColor srgb(double red, double green, double blue) { return QColor::fromRgbF(red, green, blue); }

    static QColor withOpacity(QColor color, double opacity)
    {
        color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
        return color;
    }
    // Straight blend from `from` to `to`; `t` 0 gives `from`.
    static QColor mix(const QColor& from, const QColor& to, double t)
    {
        const auto channel = [t](double a, double b) { return a + (b - a) * t; };
        return QColor::fromRgbF(static_cast<float>(channel(from.redF(), to.redF())),
                                static_cast<float>(channel(from.greenF(), to.greenF())),
                                static_cast<float>(channel(from.blueF(), to.blueF())),
                                static_cast<float>(channel(from.alphaF(), to.alphaF())));
    }
};

} // namespace varnulo
