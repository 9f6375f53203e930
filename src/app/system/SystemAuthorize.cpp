// Core authorization for TUN: making the provisioned core setuid root.

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QFuture>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include "EmbeddedKey.h"
#include "l10n/AppLocalizations.h"
#include "l10n/L10nJoin.h"
#include "platform/AppPath.h"
#include "system/MessagePresenter.h"
#include "system/MethodChannel.h"
#include "system/System.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // Only code signed through Apple's chain for our team may become setuid root.
    const QString signingTeam = u"K4M8Q2R7W9"_s;

    /// A status answer as text; anything that is not a text shows as its JSON form.
    QString statusText(const Json &answer)
    {
        // A text answer is returned without quotes, while dump() would wrap it in them and the
        // comparisons with "enabled" and the other states would fail.
        return answer.is_string() ? answer.get<QString>() : QString::fromStdString(answer.dump());
    }

    // Only an object whose "ok" is the boolean true counts as granted. A channel error, an answer
    // that is not an object, a missing "ok" or the text "true" all give false.
    bool setuidDone(const ChannelReply &reply)
    {
        return reply && reply->is_object() && reply->value("ok", Json()) == Json(true);
    }

    // Used for log lines only. The object and key checks come first because reading "msg" from
    // another JSON type, or from a constant object without that key, is not allowed.
    QString setuidMessage(const ChannelReply &reply)
    {
        if (!reply || !reply->is_object() || !reply->contains("msg"))
            return u"null"_s;
        return statusText((*reply)["msg"]);
    }

    QString flagText(bool value)
    {
        return value ? u"true"_s : u"false"_s;
    }

    // Falls back to English while no localization is current, so the tips have a text even then.
    AppLocalizations texts()
    {
        return AppLocalizations::hasCurrent() ? AppLocalizations::current() : AppLocalizations::load(Locale(u"en"_s));
    }

    // Carries the status together with the error number out of the worker thread, where errno has
    // its own value per thread.
    struct NativeSignatureCheck
    {
        CoreSignature::Status status = CoreSignature::Status::readFailed;
        int error = 0;
    };

    NativeSignatureCheck checkCoreSignatureFile(const std::string &path, const CoreSignature::PublicKey &key)
    {
        const CoreSignature::Status status = CoreSignature::verifyFile(path, key);
        // errno has to be read here, on the thread that ran verifyFile() and before another call
        // can change it. signatureStatusText() uses it for readFailed only.
        return { status, errno };
    }

    QString signatureStatusText(const NativeSignatureCheck &check)
    {
        switch (check.status) {
        case CoreSignature::Status::valid:
            return u"valid"_s;
        case CoreSignature::Status::readFailed:
            return u"cannot read the core: "_s + QString::fromLocal8Bit(std::strerror(check.error));
        case CoreSignature::Status::noSignature:
            return u"no signature"_s;
        case CoreSignature::Status::unknownKey:
            return u"signed with another key"_s;
        case CoreSignature::Status::badSignature:
            return u"signature does not match the core"_s;
        case CoreSignature::Status::badPublicKey:
            return u"unusable public key"_s;
        }
        return u"unknown"_s;
    }
}

// Supplies the default of Dependencies::nativeCoreKey. Whether that key is present selects the
// signature check, and also decides whether authorizeCore() may fall back to the administrator
// prompt.
std::optional<CoreSignature::PublicKey> platformCoreSigningKey()
{
#ifdef Q_OS_MACOS
    return std::nullopt;
#else
    return embeddedCorePublicKey();
#endif
}

// The "=" after -R tells codesign that the requirement itself follows, not the name of a file
// holding it. The check before the grant and the one made as root both use this text, so they
// cannot drift apart.
QString System::signingRequirementArgument()
{
    return u"-R=anchor apple generic and certificate leaf[subject.OU] = \""_s + signingTeam + u'"';
}

// Item 1 must be the core path and item 2 the requirement, in the order authorizeCore() appends
// them. The && chain stops before chown when codesign fails. The owner changes before the mode,
// because a change of owner can clear the set-user-id bit.
QStringList System::adminPromptScript()
{
    // The path and the requirement arrive as arguments and are quoted by
    // AppleScript itself, so no character in them can change the command.
    // The signature is checked again as root, directly before the change.
    return {
        u"on run argv"_s,
        u"set corePath to quoted form of item 1 of argv"_s,
        u"set requirement to quoted form of item 2 of argv"_s,
        u"do shell script \"/usr/bin/codesign --verify --strict \" & requirement & \" \" & corePath"
        u" & \" && /usr/sbin/chown root:admin \" & corePath & \" && /bin/chmod +sx \" & corePath"
        u" with administrator privileges"_s,
        u"end run"_s,
    };
}

bool System::isMacRunningFromInstaller() const
{
    const QString path = m_executablePath();
    return path.startsWith(u"/Volumes/"_s) || path.contains(u"/AppTranslocation/"_s);
}

QCoro::Task<bool> System::openMacTunSettings()
{
    auto running = m_commands.run(
        u"/usr/bin/open"_s, { u"x-apple.systempreferences:com.apple.LoginItems-Settings.extension"_s });
    const CommandResult result = co_await std::move(running);
    // Only a tool that never started is logged; a nonzero exit code of open simply gives false.
    if (result.failedToStart) {
        log(u"open macOS TUN settings failed: "_s
                + CommandStartError { u"/usr/bin/open"_s, result.standardError }.text(),
            LogLevel::warning);
        co_return false;
    }
    co_return result.exitCode == 0;
}

// The label follows the presence of the native key, not the build target, so it names the kind of
// check that is really used.
QString System::coreCheckPlatform() const
{
    return m_nativeCoreKey ? u"linux"_s : u"macOS"_s;
}

// Both branches log their own result, which is why authorizeCore() can stop on false without
// another log line.
QCoro::Task<bool> System::verifyCoreSignature()
{
    if (m_nativeCoreKey) {
        auto native = verifyNativeCoreSignature();
        const bool ok = co_await std::move(native);
        co_return ok;
    }
    auto mac = verifyMacCoreSignature();
    const bool ok = co_await std::move(mac);
    co_return ok;
}

// QtConcurrent::run() copies the path and the key into the job, so the worker thread does not
// touch the members of this object.
QCoro::Task<bool> System::verifyNativeCoreSignature()
{
    // Hashing a large core stays off the event loop.
    QFuture<NativeSignatureCheck> checking = QtConcurrent::run(
        checkCoreSignatureFile, QFile::encodeName(m_appPath.corePath()).toStdString(), *m_nativeCoreKey);
    const NativeSignatureCheck check = co_await checking;
    const bool ok = check.status == CoreSignature::Status::valid;
    log(u"[TUN-DIAG] 核心验签 status="_s + QString::number(static_cast<int>(check.status)) + u" ok="_s + flagText(ok)
            + u" detail=\""_s + signatureStatusText(check) + u'"',
        ok ? LogLevel::info : LogLevel::error);
    co_return ok;
}

QCoro::Task<bool> System::verifyMacCoreSignature()
{
    auto running = m_commands.run(
        u"codesign"_s, { u"--verify"_s, u"--strict"_s, signingRequirementArgument(), m_appPath.corePath() });
    const CommandResult result = co_await std::move(running);
    // A codesign that cannot start counts as a failed check. authorizeCore() then ends with
    // AuthorizeCode::error, unlike for a stat that cannot start, which it hands on as
    // CommandStartError.
    if (result.failedToStart) {
        log(u"核心验签异常: "_s + CommandStartError { u"codesign"_s, result.standardError }.text(), LogLevel::error);
        co_return false;
    }
    const bool ok = result.exitCode == 0;
    log(u"[TUN-DIAG] 核心验签 exitCode="_s + QString::number(result.exitCode) + u" ok="_s + flagText(ok)
            + u" stderr=\""_s + result.standardError.trimmed() + u'"',
        ok ? LogLevel::info : LogLevel::error);
    co_return ok;
}

// Without a presenter the answer is empty, which failWithSettingsTip() treats like a refusal. The
// texts are taken by value so that they live in the coroutine while it is suspended.
QCoro::Task<std::optional<bool>> System::showTip(QString body, QString confirmText)
{
    if (!m_messages)
        co_return std::nullopt;
    auto showing = m_messages->showMessage(texts().tip(), std::move(body), std::move(confirmText));
    const std::optional<bool> answer = co_await std::move(showing);
    co_return answer;
}

// The order matters: existing rights end the call early, the signature is verified before anything
// may grant root, the helper is tried next, and the administrator prompt comes last.
QCoro::Task<tl::expected<AuthorizeCode, CommandStartError>> System::authorizeCore()
{
    auto firstCheck = checkIsAdmin();
    const auto isAdmin = co_await std::move(firstCheck);
    if (!isAdmin)
        co_return tl::unexpected(isAdmin.error());
    if (*isAdmin)
        co_return AuthorizeCode::none;

    const QString corePath = m_appPath.corePath();
    log(u"[TUN-DIAG] authorizeCore "_s + coreCheckPlatform() + u" enter isAdmin=false corePath="_s + corePath);

    auto verifying = verifyCoreSignature();
    const bool signatureOk = co_await std::move(verifying);
    if (!signatureOk)
        co_return AuthorizeCode::error;

    // Any value from the helper path is final, an error included; only an empty result goes on to
    // the prompt. A user who still has to approve the helper therefore does not get a password
    // dialog on top.
    auto helper = authorizeCoreViaMacHelper();
    const std::optional<AuthorizeCode> viaHelper = co_await std::move(helper);
    if (viaHelper)
        co_return *viaHelper;
    if (m_nativeCoreKey) {
        // There is no administrator prompt here: only the helper grants.
        log(u"[TUN-DIAG] authorizeCore linux: no tunwarden helper answers, so the core cannot be granted"_s,
            LogLevel::warning);
        co_return AuthorizeCode::error;
    }

    // Each script line gets its own -e, so the five lines make ten arguments, and the path and the
    // requirement follow as the eleventh and twelfth. osascript passes what follows the script to
    // the run handler as argv.
    QStringList arguments;
    for (const QString &line : adminPromptScript())
        arguments << u"-e"_s << line;
    arguments << corePath << signingRequirementArgument();
    auto prompting = m_commands.run(u"osascript"_s, arguments);
    const CommandResult prompt = co_await std::move(prompting);
    // Only a failed start is handed on. A prompt the user cancels shows up as a nonzero exit code
    // and ends in AuthorizeCode::error below.
    if (prompt.failedToStart)
        co_return tl::unexpected(CommandStartError { u"osascript"_s, prompt.standardError });
    log(u"[TUN-DIAG] authorizeCore osascript exitCode="_s + QString::number(prompt.exitCode) + u" stderr=\""_s
        + prompt.standardError.left(300) + u'"');

    auto secondCheck = checkIsAdmin();
    const auto authorized = co_await std::move(secondCheck);
    if (!authorized)
        co_return tl::unexpected(authorized.error());
    log(u"[TUN-DIAG] authorizeCore post-auth checkIsAdmin="_s + flagText(*authorized)
        + u" (若授权后仍 false => 只读/translocation 路径 chmod 无效)"_s);
    // Both conditions are needed: exit code 0 with the rights still missing is a failure, and so
    // is a nonzero exit code when the rights are there.
    if (prompt.exitCode != 0 || !*authorized) {
        log(u"[TUN-DIAG] authorizeCore failed post-auth verification"_s, LogLevel::error);
        co_return AuthorizeCode::error;
    }
    co_return AuthorizeCode::success;
}

// The result has the form authorizeCoreViaMacHelper() returns, so its callers pass it on
// unchanged. This holds for each of the channel's methods: a missing "migrate" also leads to the
// prompt.
std::optional<AuthorizeCode> System::helperChannelFailure(const ChannelError &error) const
{
    // A shell without the channel means "use the prompt"; anything else ends here.
    if (error.isNotImplemented())
        return std::nullopt;
    log(u"tunwarden channel error: "_s + error.text(), LogLevel::error);
    return AuthorizeCode::error;
}

// The code is an error even when the user opens the settings, because nothing here waits for the
// approval; authorizeCore() has to be called again afterwards. Only an explicit true opens them,
// not false or an empty answer.
QCoro::Task<AuthorizeCode> System::failWithSettingsTip(QString body)
{
    auto showing = showTip(std::move(body), texts().mvOpenSystemSettings());
    const std::optional<bool> answer = co_await std::move(showing);
    if (answer == true) {
        auto opening = openMacTunSettings();
        co_await std::move(opening);
    }
    co_return AuthorizeCode::error;
}

// A refusal is kept apart from other failures because it alone makes the caller try a migration.
// An "ok" from the helper is not the last word: checkIsAdmin() reads the rights of the core again
// and decides between success and error.
QCoro::Task<System::HelperGrant> System::ensureSetuidViaHelper(QString failureLog)
{
    // The inner pair of a text and a value makes this an object with the key "corePath", not an
    // array.
    const Json request { { "corePath", m_appPath.corePath() } };
    auto ensuring = m_tunwarden->invokeMethod(u"ensureSetuid"_s, request);
    const ChannelReply ensured = co_await std::move(ensuring);
    // For a method that is not implemented, refused stays false and outcome stays empty, which the
    // caller returns as "use the prompt".
    if (!ensured)
        co_return HelperGrant { .outcome = helperChannelFailure(ensured.error()) };
    if (!setuidDone(ensured)) {
        log(failureLog + setuidMessage(ensured), LogLevel::error);
        co_return HelperGrant { .refused = true, .outcome = std::nullopt };
    }
    // A stat that cannot start is an unexpected error inside the helper's guard.
    auto checking = checkIsAdmin();
    const auto isAdmin = co_await std::move(checking);
    if (!isAdmin) {
        log(u"tunwarden unexpected error: "_s + isAdmin.error().text(), LogLevel::error);
        co_return HelperGrant { .outcome = AuthorizeCode::error };
    }
    co_return HelperGrant { .outcome = *isAdmin ? AuthorizeCode::success : AuthorizeCode::error };
}

// Runs register, then ensureSetuid, and only after a refusal migrate and one more ensureSetuid.
// The helper must report "enabled" before it is asked for a grant.
QCoro::Task<std::optional<AuthorizeCode>> System::authorizeCoreViaMacHelper()
{
    const AppLocalizations l10n = texts();
    // Comes before the channel is used, and returns an error instead of nothing so that the
    // administrator prompt is not opened for such a copy either.
    if (isMacRunningFromInstaller()) {
        auto showing = showTip(l10nJoin({ l10n.mvRunningFromDmgHint(), l10n.mvRunningFromDmgHint2() }), l10n.mvGotIt());
        co_await std::move(showing);
        co_return AuthorizeCode::error;
    }
    if (!m_tunwarden)
        co_return std::nullopt;

    auto registering = m_tunwarden->invokeMethod(u"register"_s);
    const ChannelReply registered = co_await std::move(registering);
    if (!registered)
        co_return helperChannelFailure(registered.error());
    // Only "enabled" goes on to the grant. "unsupported" is treated like a missing channel, and
    // every other status ends in an error after a tip.
    const QString status = statusText(*registered);

    if (status == u"requiresApproval"_s) {
        auto failing = failWithSettingsTip(l10nJoin({ l10n.mvAllowLoginItemHint(), l10n.mvAllowLoginItemHint2() }));
        const AuthorizeCode code = co_await std::move(failing);
        co_return code;
    }
    if (status == u"unsupported"_s)
        co_return std::nullopt;
    if (status != u"enabled"_s) {
        log(u"tunwarden register status: "_s + status, LogLevel::error);
        auto failing = failWithSettingsTip(l10n.mvTunServiceNotEnabled());
        const AuthorizeCode code = co_await std::move(failing);
        co_return code;
    }

    auto ensuring = ensureSetuidViaHelper(u"tunwarden ensureSetuid failed: "_s);
    const HelperGrant ensured = co_await std::move(ensuring);
    // The outcome may be empty here, which still means the prompt.
    if (!ensured.refused)
        co_return ensured.outcome;

    auto migrating = m_tunwarden->invokeMethod(u"migrate"_s);
    const ChannelReply migrated = co_await std::move(migrating);
    if (!migrated)
        co_return helperChannelFailure(migrated.error());
    const QString migrateStatus = statusText(*migrated);
    log(u"[TUN-DIAG] tunwarden reactive migrate status="_s + migrateStatus, LogLevel::warning);

    if (migrateStatus == u"enabled"_s) {
        auto retrying = ensureSetuidViaHelper(u"tunwarden ensureSetuid retry failed: "_s);
        const HelperGrant retried = co_await std::move(retrying);
        if (!retried.refused)
            co_return retried.outcome;
        // A second refusal is final, so the migration runs at most once per call.
        co_return AuthorizeCode::error;
    }
    if (migrateStatus == u"requiresApproval"_s) {
        auto failing
            = failWithSettingsTip(l10nJoin({ l10n.mvTunServiceNeedsReauth(), l10n.mvTunServiceNeedsReauth2() }));
        const AuthorizeCode code = co_await std::move(failing);
        co_return code;
    }
    // Any other migration status ends without a tip; the warning logged above is the only trace of
    // it.
    co_return AuthorizeCode::error;
}
