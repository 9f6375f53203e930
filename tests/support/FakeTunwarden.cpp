/*
 * Scripts the channel's replies: two calls return a status, and the third edits the file entries
 * in the FakeMacTools state, which must therefore outlive this object.
 */
#include "FakeTunwarden.h"

FakeTunwarden::FakeTunwarden(FakeMacTools &tools)
    : m_tools(tools)
    , m_scripted(ShellChannelNames::tunwarden)
{
    // The status is read at call time, so a test can change it between calls.
    m_scripted.onCall(
        QStringLiteral("register"), [this](const Json &) -> ChannelReply { return Json(registerStatus); });
    m_scripted.onCall(QStringLiteral("migrate"), [this](const Json &) -> ChannelReply { return Json(migrateStatus); });
    m_scripted.onCall(QStringLiteral("ensureSetuid"), [this](const Json &arguments) -> ChannelReply {
        // With { false, true } queued, the first call is rejected and later ones pass; an outcome
        // is used up even if the core is then not found.
        const bool ok = ensureSetuidOutcomes.isEmpty() || ensureSetuidOutcomes.takeFirst();
        if (!ok)
            return Json { { "ok", false }, { "msg", "code signature rejected" } };
        const std::string path = arguments.value("corePath", std::string());
        Json &files = m_tools.state()["files"];
        if (!files.is_object() || !files.contains(path))
            return Json { { "ok", false }, { "msg", "no such core" } };
        files[path]["owner"] = "root";
        files[path]["group"] = "admin";
        files[path]["mode"] = "-rwsr-xr-x";
        return Json { { "ok", true }, { "msg", "" } };
    });
}
