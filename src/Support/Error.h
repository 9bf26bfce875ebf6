#pragma once

#include <QString>
#include <exception>
#include <string>

namespace varnulo {

// Base of every error this system throws. Operations that "fail" throw a subclass;
// `description()` is the user-facing text (what a caller shows or logs under "error").
class Error : public std::exception {
public:
    explicit Error(QString description);
    ~Error() override;

    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_description;
    std::string m_utf8;
};

// Describes any exception caught from an operation, for alerts and logs.
QString describeError(const std::exception& error);
QString describeCurrentException();

} // namespace varnulo
