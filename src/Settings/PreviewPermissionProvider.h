/*
 * setSummary replaces the held summary, and the next currentSummary call hands out a copy of it.
 * Nothing else changes that value.
 */
#pragma once

#include "App/PermissionStatusProviding.h"

namespace varnulo {

// Answers every check with the summary it holds.
class PreviewPermissionProvider : public PermissionStatusProviding {
public:
    explicit PreviewPermissionProvider(PermissionSummary summary = {}) : m_summary(std::move(summary)) {}

    void setSummary(PermissionSummary summary) { m_summary = std::move(summary); }
    const PermissionSummary& summary() const { return m_summary; }

    QCoro::Task<PermissionSummary> currentSummary() override;

private:
    PermissionSummary m_summary;
};

} // namespace varnulo
