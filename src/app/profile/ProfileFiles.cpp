#include "profile/ProfileFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <string>
#include <utility>

#include "common/CommonPrint.h"
#include "common/CoreTasks.h"
#include "common/FileExt.h"
#include "common/Settled.h"
#include "common/StringExt.h"
#include "common/Utils.h"
#include "common/YamlOutline.h"
#include "platform/AppPath.h"
#include "profile/ConfigValidator.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    ConfigValidator *g_validator = nullptr;

    // The temporary files live in one private directory per process with a
    // random name: a predictable path in the shared temporary directory could
    // be created beforehand by another user.
    std::unique_ptr<QTemporaryDir> &privateDirHolder()
    {
        static std::unique_ptr<QTemporaryDir> dir;
        return dir;
    }

    QString existingPrivateDir()
    {
        const auto &dir = privateDirHolder();
        if (!dir || !QFileInfo(dir->path()).isDir())
            return {};
        return dir->path();
    }

    tl::expected<QString, QString> privateDir(const AppPath &paths)
    {
        if (const QString existing = existingPrivateDir(); !existing.isEmpty())
            return existing;
        auto &holder = privateDirHolder();
        // Something removed the old one (a temp cleaner); never delete what
        // may now stand at its path.
        if (holder)
            holder->setAutoRemove(false);
        const QString base = QFileInfo(paths.tempFilePath()).absolutePath();
        auto fresh = std::make_unique<QTemporaryDir>(QDir(base).filePath(u"melvora-XXXXXX"_s));
        if (!fresh->isValid())
            return tl::unexpected(u"cannot create a temporary directory in "_s + base + u": "_s + fresh->errorString());
        holder = std::move(fresh);
        return holder->path();
    }

    tl::expected<QString, QString> freshTempPath(const AppPath &paths)
    {
        const auto dir = privateDir(paths);
        if (!dir)
            return dir;
        return QDir(*dir).filePath(QFileInfo(paths.tempFilePath()).fileName());
    }

    bool isPreparedPath(const QString &path)
    {
        const QString dir = existingPrivateDir();
        if (dir.isEmpty() || path.isEmpty())
            return false;
        const QFileInfo info(path);
        return info.absolutePath() == QFileInfo(dir).absoluteFilePath() && info.fileName().startsWith(u"temp"_s);
    }

    // Removes a temporary file when the operation ends, however it ends,
    // unless the file is handed on.
    class TempFileGuard
    {
    public:
        explicit TempFileGuard(QString path)
            : m_path(std::move(path))
        {
        }
        ~TempFileGuard()
        {
            if (!m_path.isEmpty())
                QFile::remove(m_path);
        }
        TempFileGuard(const TempFileGuard &) = delete;
        TempFileGuard &operator=(const TempFileGuard &) = delete;

        QString release() { return std::exchange(m_path, QString()); }

    private:
        QString m_path;
    };

    tl::expected<void, QString> writeNewFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // NewOnly: never write through something already standing at the path.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
            return tl::unexpected(u"cannot create "_s + path + u": "_s + file.errorString());
        const bool written = file.write(bytes) == bytes.size() && file.flush();
        const QString error = file.errorString();
        file.close();
        if (!written)
            return tl::unexpected(u"cannot write "_s + path + u": "_s + error);
        return {};
    }

    tl::expected<QString, QString> profilePath(const AppPath &paths, const Profile &profile)
    {
        const QString path = paths.getProfilePath(profile.id.value());
        if (path.isEmpty())
            return tl::unexpected(u"no data directory for profile files"_s);
        return path;
    }

    // Side file beside the target renamed over it: readers never see half a
    // profile, and the result is private whatever the old file's mode was.
    tl::expected<void, QString> replaceFile(const QString &source, const QString &target)
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return tl::unexpected(u"cannot read "_s + source + u": "_s + in.errorString());
        const QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return tl::unexpected(u"cannot read "_s + source + u": "_s + in.errorString());

        if (auto written = FileExt::writePrivate(target, bytes); !written)
            return tl::unexpected(u"cannot replace "_s + target + u": "_s + written.error().message);
        return {};
    }

    // Stand-in check while the core cannot answer: the text must at least be
    // YAML whose top level is a mapping, within the core's nesting limit.
    // Read as a stream: a subscription of many megabytes costs its reading
    // time, never a built document many times its size.
    QString localYamlCheck(const QByteArray &content)
    {
        const auto outline = YamlOutline::read(content);
        if (!outline)
            return u"invalid YAML: "_s + outline.error();
        if (!outline->topLevelIsMap)
            return u"invalid configuration: the top level is not a mapping"_s;
        return {};
    }

    struct Verdict
    {
        QString message; ///< empty when accepted
        bool local = false;
    };

    QCoro::Task<tl::expected<Verdict, QString>> check(QString path, QByteArray content)
    {
        std::optional<QString> answer;
        if (ConfigValidator *validator = g_validator) {
            auto validating = validator->validateConfig(path);
            Settle<std::optional<QString>> waiting(validating);
            Settled<std::optional<QString>> validated = co_await waiting;
            if (validated.error)
                co_return tl::unexpected(failureText(validated.error));
            answer = *validated.value;
        }
        if (answer)
            co_return Verdict { *answer, false };
        auto checking = CoreTasks::runTask(&localYamlCheck, content);
        const QString local = co_await std::move(checking);
        co_return Verdict { local, true };
    }

    // Writes the content to a fresh temporary file and checks it; returns the
    // accepted file's path. The file is gone again on every failure.
    QCoro::Task<tl::expected<QString, QString>> writeAndCheck(
        const AppPath &paths, QString operation, QByteArray content)
    {
        const auto path = freshTempPath(paths);
        if (!path)
            co_return tl::unexpected(path.error());
        if (auto written = writeNewFile(*path, content); !written) {
            QFile::remove(*path);
            co_return tl::unexpected(written.error());
        }
        TempFileGuard guard(*path);

        auto checkTask = check(*path, content);
        const auto verdict = co_await std::move(checkTask);
        if (!verdict)
            co_return tl::unexpected(verdict.error());
        const QString outcome = verdict->message.isEmpty() ? u"OK"_s : verdict->message;
        appLog(u"profile."_s + operation + u" bytes="_s + QString::number(content.size()) + u" validate="_s
            + (verdict->local ? u"local "_s : QString()) + outcome);
        if (!verdict->message.isEmpty())
            co_return tl::unexpected(verdict->message);
        co_return guard.release();
    }

    QString errorText(const HttpError &error)
    {
        return error.message.isEmpty() ? error.toString() : error.message;
    }
}

tl::expected<QString, QString> ProfileExtension::writeTempFile(const AppPath &paths, const QByteArray &content)
{
    const auto path = freshTempPath(paths);
    if (!path)
        return path;
    if (auto written = writeNewFile(*path, content); !written) {
        QFile::remove(*path);
        return tl::unexpected(written.error());
    }
    return path;
}

void ProfileExtension::setValidator(ConfigValidator *validator)
{
    g_validator = validator;
}

ConfigValidator *ProfileExtension::validator()
{
    return g_validator;
}

QString ProfileExtension::updatingKey(const Profile &profile)
{
    return u"profile_"_s + profile.id.toString();
}

tl::expected<QString, QString> ProfileExtension::file(const AppPath &paths, const Profile &profile)
{
    const auto path = profilePath(paths, profile);
    if (!path || QFileInfo::exists(*path))
        return path;
    const QString parent = QFileInfo(*path).absolutePath();
    if (!QDir().mkpath(parent))
        return tl::unexpected(u"cannot create directory "_s + parent);
    QFile created(*path);
    if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) && !QFileInfo::exists(*path))
        return tl::unexpected(u"cannot create "_s + *path + u": "_s + created.errorString());
    return path;
}

QCoro::Task<tl::expected<Profile, QString>> ProfileExtension::saveFile(
    const AppPath &paths, Profile profile, QByteArray content, Clock &clock)
{
    const auto target = profilePath(paths, profile);
    if (!target)
        co_return tl::unexpected(target.error());
    auto writeAndCheckTask = writeAndCheck(paths, u"saveFile"_s, content);
    const auto prepared = co_await std::move(writeAndCheckTask);
    if (!prepared)
        co_return tl::unexpected(prepared.error());
    TempFileGuard guard(*prepared);
    // The accepted bytes are still at hand: no need to read the checked file back.
    if (auto written = FileExt::writePrivate(*target, content); !written)
        co_return tl::unexpected(u"cannot replace "_s + *target + u": "_s + written.error().message);
    profile.lastUpdateDate = clock.now();
    co_return profile;
}

QCoro::Task<tl::expected<Profile, QString>> ProfileExtension::update(
    const AppPath &paths, Profile profile, Request &request, Clock &clock)
{
    auto getFileResponseForUrlTask = request.getFileResponseForUrl(QUrl(profile.url));
    const HttpResult response = co_await std::move(getFileResponseForUrlTask);
    if (!response)
        co_return tl::unexpected(errorText(response.error()));
    const std::optional<QString> fileName = Utils::getFileNameForDisposition(response->header("content-disposition"));
    profile.label
        = StringNullExt::takeFirstValid(profile.label, { fileName.value_or(QString()), profile.id.toString() });
    profile.subscriptionInfo = SubscriptionInfo::formHString(response->header("subscription-userinfo"));
    auto saving = saveFile(paths, std::move(profile), response->body, clock);
    auto saved = co_await std::move(saving);
    co_return saved;
}

QCoro::Task<tl::expected<std::optional<Profile>, QString>> ProfileExtension::checkAndUpdateAndCopy(
    const AppPath &paths, Profile profile, Request &request, Clock &clock)
{
    if (profile.url.isEmpty())
        co_return std::optional<Profile>();
    const auto path = profilePath(paths, profile);
    if (path && QFileInfo::exists(*path))
        co_return std::optional<Profile>();
    auto updateTask = update(paths, std::move(profile), request, clock);
    auto updated = co_await std::move(updateTask);
    if (!updated)
        co_return tl::unexpected(updated.error());
    co_return std::optional<Profile>(std::move(*updated));
}

QCoro::Task<tl::expected<QString, QString>> ProfileExtension::prepareFile(const AppPath &paths, QByteArray content)
{
    auto writeAndCheckTask = writeAndCheck(paths, u"prepareFile"_s, std::move(content));
    auto awaited = co_await std::move(writeAndCheckTask);
    co_return awaited;
}

QCoro::Task<tl::expected<std::optional<Profile>, QString>> ProfileExtension::commitPreparedFile(
    const AppPath &paths, Profile profile, QString preparedPath, StillWanted stillWanted, Clock &clock)
{
    // Only content that passed the check may replace a profile's file.
    if (!isPreparedPath(preparedPath))
        co_return tl::unexpected(u"not a prepared profile file: "_s + preparedPath);
    TempFileGuard guard(preparedPath);

    bool wanted = false;
    if (stillWanted) {
        auto asking = stillWanted();
        Settle<bool> waiting(asking);
        Settled<bool> answer = co_await waiting;
        if (answer.error)
            co_return tl::unexpected(failureText(answer.error));
        wanted = *answer.value;
    }
    if (!wanted)
        co_return std::optional<Profile>();

    const auto target = profilePath(paths, profile);
    if (!target)
        co_return tl::unexpected(target.error());
    if (auto replaced = replaceFile(preparedPath, *target); !replaced)
        co_return tl::unexpected(replaced.error());
    profile.lastUpdateDate = clock.now();
    co_return std::optional<Profile>(std::move(profile));
}

void ProfileExtension::discardPreparedFile(const QString &preparedPath)
{
    if (isPreparedPath(preparedPath))
        QFile::remove(preparedPath);
}
