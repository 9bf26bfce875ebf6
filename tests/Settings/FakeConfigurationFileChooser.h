/*
 * Stands in for the file dialogs. Each choice returns whatever path the test set, and an empty
 * optional acts as a cancelled dialog. Each call is also recorded, so tests can check the proposed
 * file name and the number of import prompts.
 */
#pragma once

#include "Settings/ConfigurationFileChoosing.h"

#include <QStringList>

namespace varnulo::test {

// Gives the paths a test set; none stands for a cancelled chooser.
class FakeConfigurationFileChooser : public ConfigurationFileChoosing {
public:
    std::optional<QString> exportLocation;
    std::optional<QString> importFile;
    QStringList proposedNames;
    int importChoices = 0;

    QCoro::Task<std::optional<QString>> chooseExportLocation(QString proposedFileName) override
    {
        proposedNames.append(proposedFileName);
        std::optional<QString> answer = exportLocation;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> chooseImportFile() override
    {
        ++importChoices;
        std::optional<QString> answer = importFile;
        co_return answer;
    }
};

} // namespace varnulo::test
