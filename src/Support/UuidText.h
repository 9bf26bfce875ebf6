#pragma once

#include <QString>
#include <QUuid>

namespace varnulo {

// The one text form of a UUID everywhere it is written: 36 characters, hyphenated, upper case.
inline QString uuidText(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace varnulo
