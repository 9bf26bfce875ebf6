/*
 * Merges a live snapshot into the saved desktop list. Regular desktops from the snapshot are
 * sorted first. Each one is then bound to the desktop that already has its UUID, or else to a
 * matching placeholder, or else added as a new desktop. Desktops whose UUID was not seen become
 * unavailable. Every step appends a change record. The result carries the new desktop list and
 * views of it, split into live and unavailable and ordered by resolvedDesktops.
 */
#include "SpaceInventory/SpaceReconciler.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace varnulo {

namespace {

// File-browser order: runs of digits compare by numeric value, other text case-insensitively.
int standardCompare(const QString& a, const QString& b)
{
    // Alternates digit runs and non-digit runs on both strings; for example, in "Desktop 2"
    // against "Desktop 10" the text "Desktop " is equal, then run "2" is shorter than "10", so the
    // result is -1.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype iEnd = i;
            while (iEnd < a.size() && a[iEnd].isDigit()) {
                ++iEnd;
            }
            qsizetype jEnd = j;
            while (jEnd < b.size() && b[jEnd].isDigit()) {
                ++jEnd;
            }
            // Compare the runs without leading zeros: longer is larger, else digit by digit.
            qsizetype iStart = i;
            // Leading zeros are dropped but one digit is always kept, so "007" compares as "7" and
            // "000" as "0"; "a07" and "a7" therefore compare equal.
            while (iStart + 1 < iEnd && a[iStart] == QLatin1Char('0')) {
                ++iStart;
            }
            qsizetype jStart = j;
            while (jStart + 1 < jEnd && b[jStart] == QLatin1Char('0')) {
                ++jStart;
            }
            const qsizetype iLength = iEnd - iStart;
            const qsizetype jLength = jEnd - jStart;
            if (iLength != jLength) {
                return iLength < jLength ? -1 : 1;
            }
            // The runs have the same length here, so comparing code units orders them by value.
            const int digits = QStringView(a).mid(iStart, iLength).compare(QStringView(b).mid(jStart, jLength));
            if (digits != 0) {
                return digits;
            }
            i = iEnd;
            j = jEnd;
            continue;
        }
        // When only one side is at a digit, its non-digit run is empty and compares below the
        // other text, so "1" sorts before "a".
        qsizetype iEnd = i;
        while (iEnd < a.size() && !a[iEnd].isDigit()) {
            ++iEnd;
        }
        qsizetype jEnd = j;
        while (jEnd < b.size() && !b[jEnd].isDigit()) {
            ++jEnd;
        }
        // Case is ignored, so "desk" and "DESK" compare equal.
        const int text = QStringView(a).mid(i, iEnd - i).compare(QStringView(b).mid(j, jEnd - j), Qt::CaseInsensitive);
        if (text != 0) {
            return text;
        }
        i = iEnd;
        j = jEnd;
    }
    // The string that still has characters left sorts after, so "Desktop" comes before "Desktop
    // 1".
    if (i < a.size()) {
        return 1;
    }
    if (j < b.size()) {
        return -1;
    }
    return 0;
}

// Spaces with a global order come first, in that order; the others sort by display UUID text,
// case-sensitively, and then by their order on the display.
bool liveSpaceBefore(const SpaceSnapshot& a, const SpaceSnapshot& b)
{
    const bool aHas = a.globalRegularDesktopOrder.has_value();
    const bool bHas = b.globalRegularDesktopOrder.has_value();
    if (aHas != bHas) {
        return aHas;
    }
    if (aHas) {
        return *a.globalRegularDesktopOrder < *b.globalRegularDesktopOrder;
    }
    const int displayOrder = QString::compare(a.displayUUID.rawValue, b.displayUUID.rawValue, Qt::CaseSensitive);
    if (displayOrder != 0) {
        return displayOrder < 0;
    }
    return a.displayOrder < b.displayOrder;
}

// Overwrites only the UUID, the fallback key and the last-seen fields, and marks the desktop live;
// id, name and mode are kept.
void applySpaceUpdate(DesktopConfiguration& desktop, const SpaceSnapshot& space)
{
    desktop.spaceUUID = space.uuid;
    desktop.fallbackOrderKey = DesktopOrderKey{space.displayUUID, space.displayOrder};
    desktop.lastSeenDisplayUUID = space.displayUUID;
    desktop.lastSeenGlobalOrder = space.globalRegularDesktopOrder;
    desktop.lastSeenDisplayOrder = space.displayOrder;
    desktop.availability = DesktopAvailability::live;
}

} // namespace

ReconciliationResult SpaceReconciler::reconcile(const AppConfiguration& configuration,
                                                const SpaceInventorySnapshot& snapshot) const
{
    // Only regular desktops take part. A desktop bound to the UUID of a fullscreen or unknown
    // space is never seen, so it is marked unavailable below.
    std::vector<const SpaceSnapshot*> liveSpaces;
    for (const auto& space : snapshot.spaces) {
        if (space.kind == SpaceKind::regularDesktop) {
            liveSpaces.push_back(&space);
        }
    }
    // The sort is stable, so ties keep snapshot order; this order decides which space claims a
    // placeholder first and the order in which new desktops are appended.
    std::stable_sort(liveSpaces.begin(), liveSpaces.end(),
                     [](const SpaceSnapshot* a, const SpaceSnapshot* b) { return liveSpaceBefore(*a, *b); });

    QList<DesktopConfiguration> desktops = configuration.desktops;
    QHash<SpaceUUID, qsizetype> index = desktopIndexBySpace(desktops);

    QSet<SpaceUUID> seen;
    QList<ReconciliationChange> changes;

    for (const SpaceSnapshot* live : liveSpaces) {
        const SpaceSnapshot& space = *live;
        if (!space.uuid) {
            continue;
        }
        const SpaceUUID& uuid = *space.uuid;
        if (const auto known = index.constFind(uuid); known != index.constEnd()) {
            DesktopConfiguration& desktop = desktops[*known];
            // The copy is taken before the update so that any changed field can be detected;
            // markedLive takes precedence over updatedMetadata.
            const DesktopConfiguration before = desktop;
            applySpaceUpdate(desktop, space);
            seen.insert(uuid);
            if (before.availability != DesktopAvailability::live) {
                changes.append(ReconciliationChange::markedLive(uuid));
            } else if (!(desktop == before)) {
                changes.append(ReconciliationChange::updatedMetadata(uuid));
            }
            continue;
        }
        // Once claimed, the placeholder has a UUID, so matchingPlaceholderIndex never returns it
        // again.
        if (const auto placeholder = matchingPlaceholderIndex(space, desktops)) {
            DesktopConfiguration& desktop = desktops[*placeholder];
            applySpaceUpdate(desktop, space);
            seen.insert(uuid);
            index.insert(uuid, *placeholder);
            changes.append(ReconciliationChange::matchedPlaceholder(desktop.id, uuid));
            continue;
        }
        DesktopConfiguration desktop;
        desktop.id = DesktopConfigurationID::generate();
        desktop.name = defaultDesktopName(space);
        desktop.mode = DesktopMode::doNothing;
        desktop.builtInActions = BuiltInActionConfiguration{};
        applySpaceUpdate(desktop, space);
        desktops.append(desktop);
        seen.insert(uuid);
        // The new index entry means the same UUID appearing again later in the snapshot updates
        // this desktop instead of adding another.
        index.insert(uuid, desktops.size() - 1);
        changes.append(ReconciliationChange::discoveredNewSpace(uuid));
    }

    for (auto& desktop : desktops) {
        // Desktops without a UUID, such as unclaimed placeholders, are never marked unavailable; a
        // desktop that is already unavailable records no further change.
        if (!desktop.spaceUUID || seen.contains(*desktop.spaceUUID)) {
            continue;
        }
        if (desktop.availability == DesktopAvailability::unavailable) {
            continue;
        }
        desktop.availability = DesktopAvailability::unavailable;
        changes.append(ReconciliationChange::markedUnavailable(*desktop.spaceUUID));
    }

    ReconciliationResult result;
    // Only schemaVersion and the desktop list are copied into the result configuration.
    result.configuration.schemaVersion = configuration.schemaVersion;
    result.configuration.desktops = desktops;
    // The views arrive already sorted, so both lists keep that order; every availability other
    // than live, placeholders included, goes to unavailableDesktops.
    for (const auto& view : resolvedDesktops(desktops)) {
        if (view.availability == DesktopAvailability::live) {
            result.liveDesktops.append(view);
        } else {
            result.unavailableDesktops.append(view);
        }
    }
    result.changes = std::move(changes);
    return result;
}

std::optional<qsizetype> SpaceReconciler::desktopIndexForSpace(const QList<DesktopConfiguration>& desktops,
                                                              const SpaceUUID& spaceUUID)
{
    // Searches from the end so that, among several desktops with the same UUID, the last one wins.
    for (qsizetype i = desktops.size() - 1; i >= 0; --i) {
        if (desktops[i].spaceUUID && *desktops[i].spaceUUID == spaceUUID) {
            return i;
        }
    }
    return std::nullopt;
}

QHash<SpaceUUID, qsizetype> SpaceReconciler::desktopIndexBySpace(const QList<DesktopConfiguration>& desktops)
{
    QHash<SpaceUUID, qsizetype> index;
    for (qsizetype i = 0; i < desktops.size(); ++i) {
        if (desktops[i].spaceUUID) {
            index.insert(*desktops[i].spaceUUID, i); // the last one wins, as in desktopIndexForSpace
        }
    }
    return index;
}

const DesktopConfiguration* SpaceReconciler::desktopForSpace(const QList<DesktopConfiguration>& desktops,
                                                             const SpaceUUID& spaceUUID)
{
    const auto index = desktopIndexForSpace(desktops, spaceUUID);
    // The pointer points into the caller's list and stays valid only while that list is unchanged.
    return index ? &desktops[*index] : nullptr;
}

std::optional<qsizetype> SpaceReconciler::matchingPlaceholderIndex(const SpaceSnapshot& space,
                                                                   const QList<DesktopConfiguration>& desktops)
{
    for (qsizetype i = 0; i < desktops.size(); ++i) {
        const auto& desktop = desktops[i];
        // Only UUID-less placeholders that have a fallback key can match, and the first one in
        // list order wins.
        if (desktop.spaceUUID || desktop.availability != DesktopAvailability::placeholder || !desktop.fallbackOrderKey) {
            continue;
        }
        const auto& key = *desktop.fallbackOrderKey;
        if (key.displayOrder != space.displayOrder) {
            continue;
        }
        // A key without a display matches any display; for example, key (none, 2) matches a space
        // with display order 2 on any screen.
        if (key.displayUUID && !(*key.displayUUID == space.displayUUID)) {
            continue;
        }
        return i;
    }
    return std::nullopt;
}

// Forwards to the local comparison; no locale is consulted.
int SpaceReconciler::localizedStandardCompare(const QString& a, const QString& b)
{
    return standardCompare(a, b);
}

QString SpaceReconciler::defaultDesktopName(const SpaceSnapshot& space)
{
    // Uses the global order when present, so global order 3 gives "Desktop 3"; without it, display
    // order 1 gives "Desktop 1".
    return QStringLiteral("Desktop ") + QString::number(space.globalRegularDesktopOrder.value_or(space.displayOrder));
}

QList<ResolvedDesktop> SpaceReconciler::resolvedDesktops(const QList<DesktopConfiguration>& desktops)
{
    QList<ResolvedDesktop> views;
    views.reserve(desktops.size());
    for (const auto& desktop : desktops) {
        ResolvedDesktop view;
        view.id = desktop.id;
        view.spaceUUID = desktop.spaceUUID;
        view.name = desktop.name;
        view.availability = desktop.availability;
        view.mode = desktop.mode;
        // Last-seen values take priority, and the fallback key fills in the display and the
        // display order when they are missing.
        view.displayUUID = desktop.lastSeenDisplayUUID;
        if (!view.displayUUID && desktop.fallbackOrderKey) {
            view.displayUUID = desktop.fallbackOrderKey->displayUUID;
        }
        view.globalRegularDesktopOrder = desktop.lastSeenGlobalOrder;
        view.displayOrder = desktop.lastSeenDisplayOrder;
        if (!view.displayOrder && desktop.fallbackOrderKey) {
            view.displayOrder = desktop.fallbackOrderKey->displayOrder;
        }
        views.append(view);
    }

    std::vector<const ResolvedDesktop*> order;
    order.reserve(static_cast<size_t>(views.size()));
    for (const auto& view : views) {
        order.push_back(&view);
    }
    // The stable sort puts live desktops first, then those with a global order in ascending order,
    // then the rest by name; ties keep configuration order.
    std::stable_sort(order.begin(), order.end(), [](const ResolvedDesktop* left, const ResolvedDesktop* right) {
        const ResolvedDesktop& a = *left;
        const ResolvedDesktop& b = *right;
        const bool aLive = a.availability == DesktopAvailability::live;
        const bool bLive = b.availability == DesktopAvailability::live;
        if (aLive != bLive) {
            return aLive;
        }
        const bool aHas = a.globalRegularDesktopOrder.has_value();
        const bool bHas = b.globalRegularDesktopOrder.has_value();
        if (aHas != bHas) {
            return aHas;
        }
        if (aHas) {
            return *a.globalRegularDesktopOrder < *b.globalRegularDesktopOrder;
        }
        // Natural name order places "Desktop 2" before "Desktop 10".
        return standardCompare(a.name, b.name) < 0;
    });
    QList<ResolvedDesktop> sorted;
    sorted.reserve(views.size());
    for (const ResolvedDesktop* view : order) {
        sorted.append(*view);
    }
    return sorted;
}

} // namespace varnulo
