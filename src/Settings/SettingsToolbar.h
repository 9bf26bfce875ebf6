#pragma once

#include "App/SettingsPane.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QToolBar>

#include <optional>

class QAction;
class QActionGroup;

namespace varnulo {

// The preference-style toolbar of the settings window: one selectable item per pane, fixed
// (no customisation, nothing saved).
class SettingsToolbar final : public QToolBar {
    Q_OBJECT
public:
    explicit SettingsToolbar(QWidget* parent = nullptr);

    // "SettingsGeneral" then "SettingsSpaces".
    static QStringList itemIdentifiers();
    static QString toolbarItemIdentifier(SettingsPane pane);
    static std::optional<SettingsPane> paneFromToolbarItemIdentifier(const QString& identifier);

    QString selectedItemIdentifier() const;
    void setSelectedItemIdentifier(const QString& identifier);
    QAction* itemAction(const QString& identifier) const { return m_items.value(identifier); }

signals:
    // An item was triggered; carries its identifier.
    void itemActivated(const QString& identifier);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applySymbols();

    QActionGroup* m_group;
    QHash<QString, QAction*> m_items;
};

} // namespace varnulo
