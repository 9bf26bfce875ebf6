/*
 * Serves information values fixed at build time. The default constructor fills the version, build
 * number and crash-reporting endpoint from generated constants. The second constructor takes any
 * map and identifier, which lets tests supply their own. Lookups are plain map reads with no
 * fallback.
 */
#include "Platform/Desktop/GeneratedInformationPropertyList.h"

#include "App/CrashReporting.h"
#include "Platform/Desktop/GeneratedInformationValues.h"

namespace varnulo {

GeneratedInformationPropertyList::GeneratedInformationPropertyList()
    : GeneratedInformationPropertyList(
          {{QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(generated::shortVersionString)},
           {QStringLiteral("CFBundleVersion"), QString::fromUtf8(generated::bundleVersion)},
           {CrashReporting::endpointKey, QString::fromUtf8(generated::crashReportingEndpoint)}},
          QString::fromUtf8(generated::bundleIdentifier).isEmpty()
              ? std::nullopt
              : std::optional<QString>(QString::fromUtf8(generated::bundleIdentifier)))
{
}

GeneratedInformationPropertyList::GeneratedInformationPropertyList(QMap<QString, QVariant> values,
                                                                   std::optional<QString> bundleIdentifier)
    : m_values(std::move(values))
    , m_bundleIdentifier(std::move(bundleIdentifier))
{
}

std::optional<QVariant> GeneratedInformationPropertyList::value(const QString& key) const
{
    // An absent key gives none, which callers can tell apart from a key that is present with an
    // empty value.
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<QString> GeneratedInformationPropertyList::bundleIdentifier() const
{
    return m_bundleIdentifier;
}

} // namespace varnulo
