#pragma once

#include <functional>

#include <QHash>
#include <QSet>
#include <QStringList>

#include "MelvoraTestSupport.h"
#include "async/Completer.h"
#include "melvora/MelvoraSubscriptionImport.h"

/// Panel answers by path (the subscription download included); a path
/// can be held until released, and a hook runs when it is asked. Records
/// each path asked, and with it the Authorization header it carried.
class ImportPanelTransport final : public IMelvoraTransport
{
public:
    QCoro::Task<HttpResult> send(QByteArray, QUrl url, HttpHeaders headers, QByteArray) override
    {
        QString path = url.path();
        if (path.startsWith(QStringLiteral("/api/v1")))
            path = path.mid(7);
        asked.append(path);
        QByteArray token;
        for (const auto &[name, value] : headers) {
            if (name == "Authorization")
                token = value;
        }
        sent.append(path + u' ' + QString::fromUtf8(token));
        if (const auto hook = hooks.find(path); hook != hooks.end())
            hook.value()();
        if (gates.contains(path)) {
            const Completer<> gate = gates.value(path);
            co_await gate;
        }
        co_return answers.value(path, failureOf(HttpErrorKind::Connection));
    }

    QHash<QString, HttpResult> answers;
    QHash<QString, Completer<>> gates;
    QHash<QString, std::function<void()>> hooks;
    QStringList asked;
    /// "<path> <Authorization>" per request.
    QStringList sent;
};

/// The client's profiles in memory; each step can be made to fail or to
/// run something (a sign-out) first.
class FakeProfileStore final : public IMelvoraProfileStore
{
public:
    QList<Profile> profiles() const override { return list; }
    std::optional<ProfileId> currentProfileId() const override { return current; }
    void setCurrentProfileId(std::optional<ProfileId> id) override { current = id; }
    Profile newProfile(const QString &label, const QString &url) override
    {
        return Profile::normal(ProfileId(++lastId), label, url);
    }
    QCoro::Task<tl::expected<QString, QString>> prepareFile(QByteArray content) override
    {
        if (content.contains("reject"))
            co_return tl::unexpected(QStringLiteral("bad config"));
        const QString path = QStringLiteral("tmp-%1").arg(++lastTemp);
        temporaryFiles.insert(path);
        co_return path;
    }
    QCoro::Task<tl::expected<std::optional<Profile>, QString>> commitPreparedFile(
        Profile profile, QString preparedPath, AliveCheck alive) override
    {
        temporaryFiles.remove(preparedPath);
        if (!alive())
            co_return std::optional<Profile>();
        files.insert(profile.id);
        if (afterCommit)
            afterCommit();
        co_return std::optional<Profile>(profile);
    }
    QCoro::Task<> discardPreparedFile(QString preparedPath) override
    {
        temporaryFiles.remove(preparedPath);
        co_return;
    }
    QCoro::Task<bool> putProfile(Profile profile, AliveCheck alive) override
    {
        if (alive && !alive())
            co_return false;
        list.removeIf([&](const Profile &held) { return held.id == profile.id; });
        list.append(profile);
        rows.removeIf([&](const Profile &held) { return held.id == profile.id; });
        rows.append(profile);
        co_return true;
    }
    void dropFromStateOnly(ProfileId id) override
    {
        list.removeIf([&](const Profile &held) { return held.id == id; });
    }
    QCoro::Task<tl::expected<QList<Profile>, QString>> readAllProfiles() override { co_return rows; }
    QCoro::Task<bool> deleteAccountProfileAndWaitFiles(ProfileId id, bool) override
    {
        deleted.append(id);
        if (failingDeletes.contains(id))
            co_return false;
        dropFromStateOnly(id);
        rows.removeIf([&](const Profile &held) { return held.id == id; });
        files.remove(id);
        co_return true;
    }
    QCoro::Task<bool> discardOwnProfileFiles(ProfileId id) override
    {
        if (failingDiscards.contains(id))
            co_return false;
        files.remove(id);
        co_return true;
    }

    QCoro::Task<> applyCurrentProfile() override
    {
        applied.append(current);
        co_return;
    }

    /// A stored profile with a file, as an earlier session left it.
    Profile addStored(const QString &url)
    {
        const Profile profile = newProfile(QStringLiteral("old"), url);
        list.append(profile);
        rows.append(profile);
        files.insert(profile.id);
        return profile;
    }

    QList<Profile> list;
    QList<Profile> rows;
    QSet<ProfileId> files;
    QSet<QString> temporaryFiles;
    std::optional<ProfileId> current;
    QList<ProfileId> deleted;
    /// The current profile at each apply of new content in place.
    QList<std::optional<ProfileId>> applied;
    QSet<ProfileId> failingDeletes;
    QSet<ProfileId> failingDiscards;
    std::function<void()> afterCommit;
    qint64 lastId = 1000;
    int lastTemp = 0;
};
