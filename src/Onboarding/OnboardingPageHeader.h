#pragma once

#include <QWidget>

class QLabel;

namespace varnulo {

// The block every page starts with: the eyebrow in capitals, the large title and the body text.
class OnboardingPageHeader final : public QWidget {
    Q_OBJECT
public:
    OnboardingPageHeader(const QString& eyebrow, const QString& title, const QString& body, QWidget* parent = nullptr);

    void setBody(const QString& body);
    QString eyebrowText() const;
    QString titleText() const;
    QString bodyText() const;

private:
    QLabel* m_eyebrow;
    QLabel* m_title;
    QLabel* m_body;
};

} // namespace varnulo
