#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace varnulo {

class SettingsViewModel;

// The permission details sheet: a window-modal dialog 520 points wide with the status, what the
// permissions are for, and the ways to fix them. Done (Return) and Escape close it.
class PermissionDetailsSheet final : public QDialog {
    Q_OBJECT
public:
    explicit PermissionDetailsSheet(SettingsViewModel* viewModel, QWidget* parent = nullptr);

    static QString statusText(const struct PermissionSummary& summary);

    QLabel* statusLabel() const { return m_status; }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* accessibilityButton() const { return m_accessibility; }
    QPushButton* automationButton() const { return m_automation; }
    QPushButton* diagnosticsButton() const { return m_diagnostics; }

private:
    void sync();

    SettingsViewModel* m_viewModel;
    QLabel* m_status;
    QPushButton* m_done;
    QPushButton* m_accessibility;
    QPushButton* m_automation;
    QPushButton* m_diagnostics;
};

} // namespace varnulo
