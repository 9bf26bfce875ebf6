#pragma once

#include "Onboarding/OnboardingSymbol.h"

#include <QWidget>

class QLabel;

namespace varnulo {

// A short note on a tinted rounded background: a symbol and a wrapping text.
class OnboardingNotice final : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor foreground;
        QColor background;
        // Transparent: no border.
        QColor border;
    };

    OnboardingNotice(OnboardingSymbol::Kind symbol, Look look, QWidget* parent = nullptr);

    // Orange on orange, for what limits the demo or detection.
    static Look warningLook();
    // Quiet white, for the privacy note.
    static Look quietLook();

    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    QLabel* m_icon;
    QLabel* m_text;
};

} // namespace varnulo
