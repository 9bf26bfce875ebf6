#pragma once

#include "Support/Error.h"

namespace varnulo {

// A failed file-system operation: which operation, on which path, and the system's reason.
class FileError : public Error {
public:
    FileError(QString operation, QString path, int errorNumber);
    FileError(QString operation, QString path, QString reason);

    // The system's words for an errno, as every file error gives them.
    static QString reason(int errorNumber);

    const QString& operation() const noexcept { return m_operation; }
    const QString& path() const noexcept { return m_path; }
    // errno of the failure, 0 when it did not come from the system.
    int errorNumber() const noexcept { return m_errorNumber; }

private:
    QString m_operation;
    QString m_path;
    int m_errorNumber = 0;
};

} // namespace varnulo
