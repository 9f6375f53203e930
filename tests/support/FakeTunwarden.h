#pragma once

#include "FakeMacTools.h"
#include "ScriptedChannel.h"

/// The shell's "melvora/tunwarden" channel until the real helper is reached:
/// "register" and "migrate" answer the scripted status; a successful
/// "ensureSetuid" makes the modelled core file root:admin with the
/// set-user-id bit, as the helper would. Nothing on this machine changes.
class FakeTunwarden
{
public:
    explicit FakeTunwarden(FakeMacTools &tools);

    [[nodiscard]] ScriptedChannel &scripted() { return m_scripted; }
    [[nodiscard]] LocalMethodChannel &channel() { return m_scripted.channel(); }

    QString registerStatus = QStringLiteral("enabled");
    QString migrateStatus = QStringLiteral("enabled");
    /// Outcomes of the next "ensureSetuid" calls, in order; true once the list is used up.
    QList<bool> ensureSetuidOutcomes;

private:
    FakeMacTools &m_tools;
    ScriptedChannel m_scripted;
};
