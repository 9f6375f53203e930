/*
 * Answers commands from a JSON machine model and turns each outcome into a CommandResult. A
 * hanging run suspends on a Completer kept in m_hanging until releaseHangs() or the destructor
 * completes it.
 */
#include "FakeMacTools.h"

#include <stdexcept>
#include <string>

#include <QFileInfo>

FakeMacTools::FakeMacTools(Json state)
    : m_model(std::move(state))
{
}

FakeMacTools::~FakeMacTools()
{
    releaseHangs();
}

Json &FakeMacTools::service(const char *name)
{
    for (Json &candidate : state()["services"]) {
        if (candidate["name"] == name)
            return candidate;
    }
    throw std::runtime_error(std::string("no such service: ") + name);
}

void FakeMacTools::releaseHangs()
{
    // Emptied first, so a run that starts to hang during this loop joins the new list and waits
    // for the next release.
    const auto hanging = std::exchange(m_hanging, {});
    for (Completer<> release : hanging)
        release.complete();
}

void FakeMacTools::fail(const QString &tool, const QStringList &argumentPrefix, const QString &mode, int exitCode,
    const QString &standardError, int times)
{
    Json rule { { "tool", tool }, { "args", argumentPrefix }, { "mode", mode }, { "exitCode", exitCode },
        { "stderr", standardError } };
    // A negative `times` leaves the key out of the rule.
    if (times >= 0)
        rule["times"] = times;
    if (!state().contains("failures") || !state()["failures"].is_array())
        state()["failures"] = Json::array();
    state()["failures"].push_back(std::move(rule));
}

QCoro::Task<CommandResult> FakeMacTools::respond(QString program, QStringList arguments)
{
    // The model gets the file name without its directory, so rules must name the tool that way
    // too.
    const ToolRun result = m_model.run(QFileInfo(program).fileName(), arguments);
    // Exit code -1 is shared with killed runs; the last field tells the two apart.
    if (result.special == ToolRun::Special::noStart)
        co_return CommandResult { -1, {}, result.standardError, true };
    if (result.special == ToolRun::Special::hang) {
        Completer<> release;
        m_hanging.append(release);
        co_await release;
        co_return CommandResult { -1, {}, QStringLiteral("killed after the run limit"), false };
    }
    co_return CommandResult { result.exitCode, result.standardOutput, result.standardError, false };
}
