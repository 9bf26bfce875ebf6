#pragma once

#include "Support/Error.h"

namespace varnulo {

// A document that does not have the expected form: where (a key path such as
// "desktops[2].builtInActions.focus") and what was expected there.
class DecodingError : public Error {
public:
    DecodingError(QString codingPath, QString problem);

    const QString& codingPath() const noexcept { return m_codingPath; }
    const QString& problem() const noexcept { return m_problem; }

private:
    QString m_codingPath;
    QString m_problem;
};

} // namespace varnulo
