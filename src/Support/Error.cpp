/*
 * Stores an error's description together with a UTF-8 copy that what() returns, and turns any
 * caught exception, including ones not derived from std::exception, into user-facing text.
 */
#include "Support/Error.h"

namespace varnulo {

Error::Error(QString description)
    : m_description(std::move(description)), m_utf8(m_description.toStdString())
{
}

Error::~Error() = default;

QString describeError(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error)) {
        return own->description();
    }
    return QString::fromUtf8(error.what());
}

QString describeCurrentException()
{
    try {
        // This rethrows the active exception; called outside a catch handler, it would terminate
        // the program.
        throw;
    } catch (const std::exception& error) {
        return describeError(error);
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace varnulo
