/*
 * Turns the Spaces preferences into text lines, reading them both through the defaults domain and
 * directly from the property-list file, and guesses the current Space from the on-screen windows.
 * Each source arrives as a callback in Sources. An unset callback, or a source that returns
 * nothing, becomes a line that says so. Window inference maps each window number listed in a
 * Space's properties to that Space's label. It then walks the on-screen windows in the order they
 * are given and keeps those that belong to exactly one Space.
 */
#include "DiscoveryProbe/SpacesPreferencesProbe.h"

#include "DiscoveryProbe/ProbeValueReader.h"

#include <QHash>

#include <algorithm>

namespace varnulo {
namespace {

using R = ProbeValueReader;

const QString displayConfigurationKey = QStringLiteral("SpacesDisplayConfiguration");
const QString spacePropertiesKey = QStringLiteral("Space Properties");

// Tries name, then uuid, then id64, then a fixed fallback. An id64 stored as a string is never
// used, even when it reads as a number.
QString spaceLabel(const QVariantMap& property)
{
    if (const auto name = R::textValue(property.value(QStringLiteral("name")))) {
        return *name;
    }
    if (const auto uuid = R::textValue(property.value(QStringLiteral("uuid")))) {
        return *uuid;
    }
    const QVariant id64 = property.value(QStringLiteral("id64"));
    if (const auto number = R::integerValue(id64); number && id64.typeId() != QMetaType::QString) {
        return QString::number(*number);
    }
    return QStringLiteral("unknown-space");
}

} // namespace

SpacesPreferencesProbe::SpacesPreferencesProbe(Sources sources) : m_sources(std::move(sources)) {}

// Each line starts with label, so the defaults-domain output and the file output can be told
// apart. Any section that is absent or has the wrong shape is left out. With 20 properties, the
// output has a count=20 line and then property[0] through property[11].
QStringList SpacesPreferencesProbe::describeSpacesDisplayConfiguration(const QVariantMap& configuration,
                                                                       const QString& label)
{
    QStringList lines;
    lines.append(label + QStringLiteral(" keys=") + R::joinedKeys(configuration));
    if (const auto current = R::dictionaryValue(configuration.value(QStringLiteral("Current Space")))) {
        lines.append(label + QStringLiteral(" Current Space=")
                     + R::describeSelectedKeys(*current, {QStringLiteral("name"), QStringLiteral("uuid"), QStringLiteral("id64"),
                                                          QStringLiteral("ManagedSpaceID"), QStringLiteral("type")}));
    }
    if (const auto properties = R::listOfDictionaries(configuration.value(spacePropertiesKey))) {
        lines.append(label + QStringLiteral(" Space Properties count=") + QString::number(properties->size()));
        const qsizetype printed = std::min<qsizetype>(properties->size(), maximumPrintedProperties);
        for (qsizetype k = 0; k < printed; ++k) {
            const QVariantMap& entry = properties->at(k);
            lines.append(label + QStringLiteral(" property[") + QString::number(k) + QStringLiteral("]=")
                         + R::describeSelectedKeys(entry, {QStringLiteral("name"), QStringLiteral("uuid"), QStringLiteral("id64"),
                                                           QStringLiteral("ManagedSpaceID"), QStringLiteral("type")})
                         + QStringLiteral(" windows=") + QString::number(R::listCount(entry.value(QStringLiteral("windows")))));
        }
    }
    if (const auto management = R::dictionaryValue(configuration.value(QStringLiteral("Management Data")))) {
        lines.append(label + QStringLiteral(" Management Data keys=") + R::joinedKeys(*management));
    }
    return lines;
}

QStringList SpacesPreferencesProbe::captureSpacesPreferencesLines() const
{
    QStringList lines;
    // An unset callback is treated the same as a domain that returned nothing.
    const auto domain = m_sources.defaultsDomain ? m_sources.defaultsDomain() : std::nullopt;
    if (!domain) {
        lines.append(QStringLiteral("com.apple.spaces UserDefaults domain=nil"));
    } else {
        lines.append(QStringLiteral("com.apple.spaces UserDefaults keys=") + R::joinedKeys(*domain));
        if (const auto configuration = R::dictionaryValue(domain->value(displayConfigurationKey))) {
            lines.append(describeSpacesDisplayConfiguration(*configuration, QStringLiteral("UserDefaults SpacesDisplayConfiguration")));
        } else {
            lines.append(QStringLiteral("UserDefaults SpacesDisplayConfiguration=nil"));
        }
    }

    // A default read has no root, so an unset file callback reaches the failure line below with
    // this message.
    PropertyListFileRead file;
    if (m_sources.preferencesFile) {
        file = m_sources.preferencesFile();
    } else {
        file.errorDescription = QStringLiteral("The preferences file is not available.");
    }
    if (!file.root) {
        lines.append(QStringLiteral("direct plist read failed: ") + file.errorDescription);
    } else if (const auto root = R::dictionaryValue(*file.root); !root) {
        lines.append(QStringLiteral("direct plist root type=") + R::typeName(*file.root));
    } else {
        lines.append(QStringLiteral("direct plist keys=") + R::joinedKeys(*root));
        if (const auto configuration = R::dictionaryValue(root->value(displayConfigurationKey))) {
            lines.append(describeSpacesDisplayConfiguration(*configuration, QStringLiteral("direct plist SpacesDisplayConfiguration")));
        } else {
            lines.append(QStringLiteral("direct plist SpacesDisplayConfiguration=nil"));
        }
    }
    return lines;
}

QStringList SpacesPreferencesProbe::captureWindowInferenceLines() const
{
    const auto domain = m_sources.defaultsDomain ? m_sources.defaultsDomain() : std::nullopt;
    const auto configuration = domain ? R::dictionaryValue(domain->value(displayConfigurationKey)) : std::nullopt;
    const auto properties = configuration ? R::listOfDictionaries(configuration->value(spacePropertiesKey)) : std::nullopt;
    if (!properties) {
        return {QStringLiteral("Window inference unavailable: no SpacesDisplayConfiguration.Space Properties from com.apple.spaces.")};
    }
    // A window number may appear under several Spaces. All of their labels are kept, so that
    // ambiguous windows can be dropped later.
    QHash<qint64, QStringList> labelsByWindow;
    for (const QVariantMap& property : *properties) {
        const QString label = spaceLabel(property);
        const QVariant windows = property.value(QStringLiteral("windows"));
        if (!R::isList(windows)) {
            continue;
        }
        for (const QVariant& window : windows.toList()) {
            if (const auto number = R::integerValue(window)) {
                labelsByWindow[*number].append(label);
            }
        }
    }
    // The window list is requested only after the mapping exists. A missing domain is therefore
    // reported as its own cause, not as a window-list failure.
    const auto windows = m_sources.onScreenWindows ? m_sources.onScreenWindows() : std::nullopt;
    if (!windows) {
        return {QStringLiteral("Window inference failed: CGWindowListCopyWindowInfo returned nil.")};
    }
    QStringList lines;
    lines.append(QStringLiteral("Window inference: mappedWindowIDs=") + QString::number(labelsByWindow.size())
                 + QStringLiteral(" onscreenWindows=") + QString::number(windows->size()));
    QStringList candidates;
    for (const OnScreenWindow& window : *windows) {
        // The scan stops once maximumWindowCandidates matches have been collected.
        if (candidates.size() >= maximumWindowCandidates) {
            break;
        }
        const auto number = R::integerValue(window.number);
        if (!number) {
            continue;
        }
        const auto labels = labelsByWindow.constFind(*number);
        // A window listed under no Space, or under more than one, cannot name a Space.
        if (labels == labelsByWindow.constEnd() || labels->size() != 1) {
            continue;
        }
        candidates.append(QStringLiteral("space=") + labels->first() + QStringLiteral(" window=") + QString::number(*number)
                          + QStringLiteral(" owner=") + window.ownerName.value_or(QStringLiteral("unknown-owner"))
                          + QStringLiteral(" title=") + window.name.value_or(QString()));
    }
    // The first match in window-list order is reported as the active one. Any further matches go
    // on one extra line, joined by " || ".
    lines.append(QStringLiteral("Window inference active candidate=")
                 + (candidates.isEmpty() ? QStringLiteral("nil") : candidates.first()));
    if (candidates.size() >= 2) {
        lines.append(QStringLiteral("Window inference additional candidates=") + candidates.mid(1).join(QStringLiteral(" || ")));
    }
    return lines;
}

} // namespace varnulo
