#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace varnulo {

// Asks the user for the file of an export or an import. None when the user cancels or no
// location was given; a cancel is not a failure.
class ConfigurationFileChoosing {
public:
    virtual ~ConfigurationFileChoosing() = default;
    // A location to save to, proposing `proposedFileName` in the chooser.
    virtual QCoro::Task<std::optional<QString>> chooseExportLocation(QString proposedFileName) = 0;
    // One existing JSON file to read.
    virtual QCoro::Task<std::optional<QString>> chooseImportFile() = 0;
};

} // namespace varnulo
