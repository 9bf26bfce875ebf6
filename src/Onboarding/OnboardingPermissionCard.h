#pragma once

#include "App/PermissionStatus.h"

#include <QWidget>

#include <optional>

class QLabel;
class QGraphicsOpacityEffect;

namespace varnulo {

class OnboardingButton;

// One permission on the integration page: its state symbol and badge, what it is for, and while it
// is not granted a request button with a hint. Updated in place as the state changes.
class OnboardingPermissionCard final : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString detail;
        QString hint;
        QString buttonTitle;
    };

    explicit OnboardingPermissionCard(Texts texts, QWidget* parent = nullptr);

    void setState(PermissionStatusState state);
    // Why the check could not confirm the permission (a tool or file behind it failed): shown
    // in the card, and the badge says "Unavailable" rather than waiting for a consent.
    void setProblem(const std::optional<QString>& problem);
    std::optional<QString> problem() const { return m_problem; }
    void setBusy(bool busy);
    void setCardOpacity(double opacity);

    PermissionStatusState state() const { return m_state; }
    QString badgeText() const;
    double cardOpacity() const { return m_opacity; }
    OnboardingButton* requestButton() const { return m_button; }

    static QString badgeText(PermissionStatusState state);
    static QString problemBadgeText();

signals:
    void requestClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor symbolColor() const;
    void updateAccessibleName();
    void applyState();

    Texts m_texts;
    PermissionStatusState m_state = PermissionStatusState::unknown;
    std::optional<QString> m_problem;
    double m_opacity = 1.0;
    QLabel* m_badge;
    QWidget* m_requestRow;
    OnboardingButton* m_button;
    QLabel* m_enabled;
    QLabel* m_problemLabel;
    QGraphicsOpacityEffect* m_opacityEffect;
};

} // namespace varnulo
