#pragma once

#include "Configuration/DesktopAvailability.h"

#include <QStyledItemDelegate>

namespace varnulo {

// Draws one desktop row of the sidebar: the icon tile by availability and current flag, the title
// and subtitle, the current mark, on a rounded card that takes the accent while selected.
class DesktopSidebarRowView final : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        subtitleRole = Qt::UserRole + 1,
        availabilityRole,
        isCurrentRole,
        desktopIDRole,
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    // The symbol of the icon tile.
    static QString symbolName(DesktopAvailability availability, bool isCurrent);
    // Every "Desktop" (exact case) becomes "Space"; the name after the number is isolated, its
    // direction controls shown (IsolatedText). A title longer than `titleCharacterLimit` characters
    // ends in "…" there: every place that shows it would lay out a very long name whole.
    static QString displayTitle(const QString& title);
    static constexpr qsizetype titleCharacterLimit = 100;
    // The subtitle, or "Ready for automations" when it is empty.
    static QString displaySubtitle(const QString& subtitle);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace varnulo
