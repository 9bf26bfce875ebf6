#pragma once

#include "Configuration/DesktopConfiguration.h"

#include <QString>

namespace varnulo {

// One row of the desktop list and of the copy menu.
struct DesktopSidebarRow {
    DesktopConfigurationID id;
    QString title;
    QString subtitle;
    DesktopAvailability availability = DesktopAvailability::live;
    bool isCurrent = false;

    // "Desktop <number>" from the last-seen global order, else the display order, else the
    // fallback key's order ("Desktop" without any), then " - " and the trimmed name unless that
    // is empty, "Desktop" or the bare title.
    static QString titleFor(const DesktopConfiguration& desktop);
    // Live before placeholder before unavailable.
    static int availabilityRank(DesktopAvailability availability);
    // A file browser's order: runs of digits compare by numeric value, other text without case
    // first; negative, zero or positive.
    static int compareTitles(QStringView left, QStringView right);

    friend bool operator==(const DesktopSidebarRow&, const DesktopSidebarRow&) = default;
};

size_t qHash(const DesktopSidebarRow& row, size_t seed = 0) noexcept;

} // namespace varnulo
