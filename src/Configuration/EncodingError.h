#pragma once

#include "Support/Error.h"

namespace varnulo {

// A value that the JSON form cannot hold, such as a timeout that is not a finite number.
class EncodingError : public Error {
public:
    EncodingError(QString codingPath, QString problem);

    const QString& codingPath() const noexcept { return m_codingPath; }

private:
    QString m_codingPath;
};

} // namespace varnulo
