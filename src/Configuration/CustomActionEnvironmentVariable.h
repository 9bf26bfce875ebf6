#pragma once

#include <QString>
#include <QUuid>

namespace varnulo {

// One extra environment variable of a custom action; identified by `id`.
struct CustomActionEnvironmentVariable {
    QUuid id;
    QString key;
    QString value;

    friend bool operator==(const CustomActionEnvironmentVariable&, const CustomActionEnvironmentVariable&) = default;
};

} // namespace varnulo
