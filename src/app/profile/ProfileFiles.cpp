/*
 * Puts new configuration text into a profile's YAML file without leaving file and database record
 * out of step. Text is written to a temporary file and checked by the plugged-in validator or,
 * when that gives no answer, by a local YAML test. Accepted text then goes to the target directly,
 * or through storeInTurn(), which keeps the old file and a journal until the caller's callback has
 * stored the record. settleInterruptedUpdates() reads those journals at start and finishes or
 * undoes what was cut short, so it has to run before the first store. The validator, the set of
 * prepared paths and the step hook are process-wide variables without a lock of their own.
 */
#include "profile/ProfileFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/AsyncLock.h"
#include "common/CommonPrint.h"
#include "common/CoreTasks.h"
#include "common/FileExt.h"
#include "common/Settled.h"
#include "common/StringExt.h"
#include "common/Utils.h"
#include "common/YamlOutline.h"
#include "platform/AppPath.h"
#include "platform/PrivateTemp.h"
#include "profile/ConfigValidator.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // Given to open() at creation, so a new file starts out private instead of being narrowed
    // afterwards. On Unix this is mode 0600.
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // Borrowed, not owned: whoever plugged the validator in must unplug it with nullptr before
    // destroying it.
    ConfigValidator *g_validator = nullptr;
    std::function<void(ProfileStoreStep)> g_storeStepHook;

    // Calls the hook directly, so the store does not go on until the hook returns. With no hook
    // set a step costs one test.
    void storeStep(ProfileStoreStep step)
    {
        if (g_storeStepHook)
            g_storeStepHook(step);
    }

    /// The prepared files handed out and not yet committed or discarded:
    /// only these may replace a profile's file.
    QSet<QString> &preparedPaths()
    {
        // Kept in memory for the life of the process, so a path prepared in an earlier run is not
        // accepted after a restart.
        static QSet<QString> paths;
        return paths;
    }

    tl::expected<QString, QString> freshTempPath(const AppPath &paths)
    {
        return PrivateTemp::freshPath(paths);
    }

    // Compares the path text exactly as prepareFile() returned it; another spelling of the same
    // file is not recognised.
    bool isPreparedPath(const QString &path)
    {
        return !path.isEmpty() && preparedPaths().contains(path);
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
            // An empty path means the file was handed on by release(), or there was none to begin
            // with.
            if (!m_path.isEmpty())
                QFile::remove(m_path);
        }
        // A copy would delete the same file a second time, possibly after the first guard had
        // released it to a new owner.
        TempFileGuard(const TempFileGuard &) = delete;
        TempFileGuard &operator=(const TempFileGuard &) = delete;

        // Gives the path to the caller and empties the guard, so from here on the caller has to
        // delete the file.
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
        // The flush is part of the test because write() may only fill QFile's buffer; a full disk
        // can show up first when the buffer is pushed out.
        const bool written = file.write(bytes) == bytes.size() && file.flush();
        // Taken before close(), which resets the device's error string.
        const QString error = file.errorString();
        file.close();
        if (!written)
            return tl::unexpected(u"cannot write "_s + path + u": "_s + error);
        return {};
    }

    // Turns the empty path that getProfilePath() gives into an error text, so that callers never
    // open or rename an empty name.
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
        // readAll() has no way to report failure in its result, so a read broken off halfway looks
        // like a short file. Without this test the cut-off bytes would replace the profile.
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
        // The result follows the same convention as Verdict::message: empty text means accepted,
        // anything else is the reason for the refusal.
        const auto outline = YamlOutline::read(content);
        if (!outline)
            return u"invalid YAML: "_s + outline.error();
        if (!outline->topLevelIsMap)
            return u"invalid configuration: the top level is not a mapping"_s;
        return {};
    }

    // What a check concluded about the content. A refusal is still a Verdict; the error side of
    // check() is for a validation that itself failed and so says nothing about the content.
    struct Verdict
    {
        QString message; ///< empty when accepted
        // True when localYamlCheck() decided; used for the log line.
        bool local = false;
    };

    // Asks the validator first and falls back to localYamlCheck() when none is plugged in or it
    // returns no answer. A validator that throws ends the check with an error and does not fall
    // back. The path and the content must describe the same bytes, as the validator reads one and
    // the local check the other.
    QCoro::Task<tl::expected<Verdict, QString>> check(QString path, QByteArray content)
    {
        // Three states matter: no value means nobody answered, an empty text means accepted, and
        // any other text is the refusal.
        std::optional<QString> answer;
        if (ConfigValidator *validator = g_validator) {
            auto validating = validator->validateConfig(path);
            Settle<std::optional<QString>> waiting(validating);
            Settled<std::optional<QString>> validated = co_await waiting;
            if (validated.error)
                co_return tl::unexpected(failureText(validated.error));
            // The value is read only after the error was ruled out; keep that order.
            answer = *validated.value;
        }
        // Tests whether there is an answer, not whether it is empty: an empty text is an
        // acceptance and must not lead to the local check.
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
        // Set up before the first co_await, so the file also goes when the check throws or the
        // coroutine is destroyed while it waits.
        TempFileGuard guard(*path);

        auto checkTask = check(*path, content);
        const auto verdict = co_await std::move(checkTask);
        if (!verdict)
            co_return tl::unexpected(verdict.error());
        const QString outcome = verdict->message.isEmpty() ? u"OK"_s : verdict->message;
        // An accepted text of 120 bytes checked locally logs "profile.saveFile bytes=120
        // validate=local OK"; with the validator's answer the word "local" is left out.
        appLog(u"profile."_s + operation + u" bytes="_s + QString::number(content.size()) + u" validate="_s
            + (verdict->local ? u"local "_s : QString()) + outcome);
        if (!verdict->message.isEmpty())
            co_return tl::unexpected(verdict->message);
        // Ownership passes to the caller, who must guard, register or delete the file.
        co_return guard.release();
    }

    /// Where one profile's store keeps what it needs to be undone.
    struct UpdateFiles
    {
        QString dir;
        QString journal;
        QString previous;
        QString previousPart;
    };

    // Builds the names from the id: profile 42 gets 42.json, 42.previous and 42.previous.part.
    // settleInterruptedUpdates() finds the files by these endings and reads the id back from the
    // part before the first dot, so both places must change together.
    UpdateFiles updateFiles(const AppPath &paths, ProfileId id)
    {
        const QDir dir(paths.profileUpdatesDirPath());
        const QString base = dir.filePath(id.toString());
        return { dir.path(), base + u".json"_s, base + u".previous"_s, base + u".previous.part"_s };
    }

    // One store at a time: two updates of one profile interleaved would each
    // keep a "previous" file that the other has already replaced.
    AsyncLock &storeLock()
    {
        // One lock shared by all profiles, so a store whose record callback is slow also holds up
        // stores of other profiles.
        static AsyncLock lock;
        return lock;
    }

    /// The target as it was before the store: the previous file back, or no
    /// file when there was none. The journal goes only once that worked, so
    /// that the next start tries again otherwise.
    bool putBackPrevious(const UpdateFiles &files, const QString &target, bool hadFile)
    {
        // The journal is written only once the previous file is kept: a
        // journal without it was put back before and only not removed.
        const bool back = hadFile ? !QFileInfo::exists(files.previous) || FileExt::renameOver(files.previous, target)
                                  : (!QFileInfo::exists(target) || QFile::remove(target));
        // While the journal stands, later stores of this profile are refused and the next start
        // tries again; removing it declares the old state restored.
        if (back)
            QFile::remove(files.journal);
        return back;
    }

    /// The record as the database gives it back: dates to the second.
    bool isStoredRecord(const Profile &stored, const Profile &expected)
    {
        // Cuts both dates to whole seconds, since the journal may hold a finer time than the
        // database: 12:00:05.750 and 12:00:05 compare equal. A missing date equals only another
        // missing date.
        const auto seconds = [](const std::optional<QDateTime> &date) {
            return date ? std::optional<qint64>(date->toSecsSinceEpoch()) : std::nullopt;
        };
        // Date, quota and URL decide whether the new record arrived; other fields such as the
        // label are not looked at.
        return seconds(stored.lastUpdateDate) == seconds(expected.lastUpdateDate)
            && stored.subscriptionInfo == expected.subscriptionInfo && stored.url == expected.url;
    }

    /// Replaces the profile's file with `writeTarget` and stores `profile`
    /// with `store`, keeping the previous file and a journal until the record
    /// is stored. True once both are stored, false when the record was not
    /// (the previous file is back).
    QCoro::Task<tl::expected<bool, QString>> storeFileAndRecord(const AppPath &paths, Profile profile,
        std::function<tl::expected<void, QString>(const QString &target)> writeTarget,
        ProfileExtension::StoreRecord store)
    {
        // Runs in a fixed order: keep the old file, write the journal, replace the target, store
        // the record, then clean up. Each step relies on the one before, so that a process killed
        // at any point leaves enough on disk to tell which state to restore. It must run under
        // storeLock(), which storeInTurn() sees to.
        const auto target = profilePath(paths, profile);
        if (!target)
            co_return tl::unexpected(target.error());
        const UpdateFiles files = updateFiles(paths, profile.id);
        // The kept file beside that journal may be the last copy of the old profile, and the
        // clean-up below would delete it. So the store is refused before anything is touched.
        if (QFileInfo::exists(files.journal))
            co_return tl::unexpected(u"an earlier update of this profile is not settled: "_s + files.journal);
        if (!QDir().mkpath(files.dir)
            || !QFile::setPermissions(
                files.dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            co_return tl::unexpected(u"cannot create "_s + files.dir);
        // Remains of a store that never reached its journal. They have to go first because
        // QFile::copy() refuses to overwrite an existing file.
        QFile::remove(files.previousPart);
        QFile::remove(files.previous);
        const bool hadFile = QFileInfo(*target).isFile();
        // Copied under the ".part" name and then renamed, so that a file called ".previous" is a
        // complete copy even when the process dies during the copying.
        if (hadFile
            && (!QFile::copy(*target, files.previousPart)
                || !FileExt::renameOver(files.previousPart, files.previous))) {
            QFile::remove(files.previousPart);
            co_return tl::unexpected(u"cannot keep the previous file of "_s + *target);
        }
        storeStep(ProfileStoreStep::previousKept);

        // Holds the new record, not the old one: at the next start a match with the database means
        // the store got through. hadFile tells an undo whether to bring back a file or to remove
        // the one that was created.
        Json journal = Json::object();
        journal["record"] = profile.toJson();
        journal["hadFile"] = hadFile;
        if (auto written = FileExt::writePrivate(files.journal, QByteArray::fromStdString(journal.dump())); !written) {
            // The target has not been touched yet, so dropping the kept copy is all the undoing
            // there is.
            QFile::remove(files.previous);
            co_return tl::unexpected(u"cannot write "_s + files.journal + u": "_s + written.error().message);
        }
        storeStep(ProfileStoreStep::journalWritten);

        // If the old state cannot be restored either, the journal and the kept file both stay, and
        // the next start tries again.
        if (auto replaced = writeTarget(*target); !replaced) {
            if (putBackPrevious(files, *target, hadFile))
                QFile::remove(files.previous);
            co_return tl::unexpected(replaced.error());
        }
        storeStep(ProfileStoreStep::fileReplaced);

        auto storing = store(profile);
        Settle<bool> waiting(storing);
        const Settled<bool> stored = co_await waiting;
        // An exception and a plain false are treated alike: the record is not stored and the file
        // must go back. The error is tested first because the value is only read when there was
        // none.
        if (stored.error || !*stored.value) {
            if (stored.error)
                appLog(u"profile record not stored: "_s + failureText(stored.error), LogLevel::warning);
            if (!putBackPrevious(files, *target, hadFile))
                co_return tl::unexpected(
                    u"the record was not stored and the previous file could not be put back: "_s + files.previous);
            co_return false;
        }
        storeStep(ProfileStoreStep::recordStored);
        // The journal goes first. A process killed between the two removals leaves a ".previous"
        // file without a journal, which the sweep at the next start deletes.
        QFile::remove(files.journal);
        QFile::remove(files.previous);
        storeStep(ProfileStoreStep::settled);
        co_return true;
    }

    /// The store of file and record in its turn.
    QCoro::Task<tl::expected<bool, QString>> storeInTurn(const AppPath &paths, Profile profile,
        std::function<tl::expected<void, QString>(const QString &target)> writeTarget,
        ProfileExtension::StoreRecord store)
    {
        // The store may wait for its turn, so the lambda owns copies of its arguments. Only the
        // AppPath is passed by address, and it has to live until the store has finished.
        const AppPath *where = &paths;
        auto running = storeLock().run(
            [where, profile, writeTarget, store]() { return storeFileAndRecord(*where, profile, writeTarget, store); });
        auto stored = co_await std::move(running);
        co_return stored;
    }

    // What a journal says about an interrupted store: the record that was to be stored, and
    // whether the profile had a file before it.
    struct PendingUpdate
    {
        Profile record;
        bool hadFile = false;
    };

    std::optional<PendingUpdate> readJournal(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // With exceptions switched off, broken text gives a discarded value, which fails the
        // is_object() test below. The keys are tested before use because reading a missing key of
        // a const object is undefined.
        const Json journal = Json::parse(file.readAll().toStdString(), nullptr, false);
        if (!journal.is_object() || !journal.contains("record") || !journal.contains("hadFile")
            || !journal["hadFile"].is_boolean())
            return std::nullopt;
        auto record = Profile::fromJson(journal["record"]);
        if (!record)
            return std::nullopt;
        return PendingUpdate { std::move(*record), journal["hadFile"].get<bool>() };
    }

    QString errorText(const HttpError &error)
    {
        return error.message.isEmpty() ? error.toString() : error.message;
    }
}

// The content is not checked and the path is not registered as prepared, so commitPreparedFile()
// refuses it.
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
    // Returns early in two cases: with the error when there is no path, and with the path when the
    // file is already there.
    if (!path || QFileInfo::exists(*path))
        return path;
    const QString parent = QFileInfo(*path).absolutePath();
    if (!QDir().mkpath(parent))
        return tl::unexpected(u"cannot create directory "_s + parent);
    QFile created(*path);
    // NewOnly fails if someone else created the file since the test above. That is as good as
    // creating it here, so only a failure that leaves no file counts.
    if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) && !QFileInfo::exists(*path))
        return tl::unexpected(u"cannot create "_s + *path + u": "_s + created.errorString());
    return path;
}

QCoro::Task<tl::expected<Profile, QString>> ProfileExtension::saveFile(
    const AppPath &paths, Profile profile, QByteArray content, Clock &clock, StoreRecord storeRecord)
{
    // Looked up before the content is written and checked, so a missing data directory fails at
    // once.
    const auto target = profilePath(paths, profile);
    if (!target)
        co_return tl::unexpected(target.error());
    auto writeAndCheckTask = writeAndCheck(paths, u"saveFile"_s, content);
    const auto prepared = co_await std::move(writeAndCheckTask);
    if (!prepared)
        co_return tl::unexpected(prepared.error());
    // The temporary file served only the check, so it is deleted on success as well.
    TempFileGuard guard(*prepared);
    // The accepted bytes are still at hand: no need to read the checked file back.
    const auto writeContent = [content](const QString &path) -> tl::expected<void, QString> {
        if (auto written = FileExt::writePrivate(path, content); !written)
            return tl::unexpected(u"cannot replace "_s + path + u": "_s + written.error().message);
        return {};
    };
    // Set before the store, so that the journal, the stored record and the returned profile carry
    // the same time.
    profile.lastUpdateDate = clock.now();
    // Without a callback neither lock nor journal is used: the file is replaced and storing the
    // returned profile is left to the caller.
    if (!storeRecord) {
        if (auto written = writeContent(*target); !written)
            co_return tl::unexpected(written.error());
        co_return profile;
    }
    auto storing = storeInTurn(paths, profile, writeContent, storeRecord);
    const tl::expected<bool, QString> stored = co_await std::move(storing);
    if (!stored)
        co_return tl::unexpected(stored.error());
    // The old file is back at this point. commitPreparedFile() answers the same case with an empty
    // result instead of an error.
    if (!*stored)
        co_return tl::unexpected(u"the profile's record could not be stored"_s);
    co_return profile;
}

QCoro::Task<tl::expected<Profile, QString>> ProfileExtension::update(
    const AppPath &paths, Profile profile, Request &request, Clock &clock, StoreRecord storeRecord)
{
    auto getFileResponseForUrlTask = request.getFileResponseForUrl(QUrl(profile.url));
    const HttpResult response = co_await std::move(getFileResponseForUrlTask);
    // A failed download ends here, before the profile's file or any temporary file is touched.
    if (!response)
        co_return tl::unexpected(errorText(response.error()));
    const std::optional<QString> fileName = Utils::getFileNameForDisposition(response->header("content-disposition"));
    profile.label
        = StringNullExt::takeFirstValid(profile.label, { fileName.value_or(QString()), profile.id.toString() });
    // Taken from this response alone; the quota held before is not merged in.
    profile.subscriptionInfo = SubscriptionInfo::formHString(response->header("subscription-userinfo"));
    auto saving = saveFile(paths, std::move(profile), response->body, clock, std::move(storeRecord));
    auto saved = co_await std::move(saving);
    co_return saved;
}

QCoro::Task<tl::expected<std::optional<Profile>, QString>> ProfileExtension::checkAndUpdateAndCopy(
    const AppPath &paths, Profile profile, Request &request, Clock &clock)
{
    if (profile.url.isEmpty())
        co_return std::optional<Profile>();
    const auto path = profilePath(paths, profile);
    // Existence is enough: the content is not looked at, so an empty file made by file() also
    // counts as present. When there is no path at all the update goes ahead, and saveFile()
    // reports the error.
    if (path && QFileInfo::exists(*path))
        co_return std::optional<Profile>();
    // No record callback is passed on, so the caller has to store the profile that comes back.
    auto updateTask = update(paths, std::move(profile), request, clock);
    auto updated = co_await std::move(updateTask);
    if (!updated)
        co_return tl::unexpected(updated.error());
    co_return std::optional<Profile>(std::move(*updated));
}

QCoro::Task<tl::expected<QString, QString>> ProfileExtension::prepareFile(const AppPath &paths, QByteArray content)
{
    auto writeAndCheckTask = writeAndCheck(paths, u"prepareFile"_s, std::move(content));
    auto prepared = co_await std::move(writeAndCheckTask);
    // Registering the path is what lets commitPreparedFile() and discardPreparedFile() accept it.
    // Rejected content has no file left and is not registered.
    if (prepared)
        preparedPaths().insert(*prepared);
    co_return prepared;
}

QCoro::Task<tl::expected<std::optional<Profile>, QString>> ProfileExtension::commitPreparedFile(const AppPath &paths,
    Profile profile, QString preparedPath, StillWanted stillWanted, Clock &clock, StoreRecord storeRecord)
{
    // Only content that passed the check may replace a profile's file.
    if (!isPreparedPath(preparedPath))
        co_return tl::unexpected(u"not a prepared profile file: "_s + preparedPath);
    // Withdrawn before the first co_await: a second commit or a discard of the same path arriving
    // while this one waits finds nothing to act on. A prepared file can therefore be committed
    // only once, whatever the outcome.
    preparedPaths().remove(preparedPath);
    // Deletes the prepared file on every way out, including success, since its bytes are copied to
    // the target and the file itself is not moved. It must stay alive until the store is done,
    // because copyPrepared reads the file then.
    TempFileGuard guard(preparedPath);

    // Stays false when no stillWanted callback is given, so a commit without one drops the file.
    bool wanted = false;
    if (stillWanted) {
        auto asking = stillWanted();
        Settle<bool> waiting(asking);
        Settled<bool> answer = co_await waiting;
        // A question that threw is reported as an error, unlike a plain "no", which gives an empty
        // result.
        if (answer.error)
            co_return tl::unexpected(failureText(answer.error));
        wanted = *answer.value;
    }
    if (!wanted)
        co_return std::optional<Profile>();

    const auto target = profilePath(paths, profile);
    if (!target)
        co_return tl::unexpected(target.error());
    const auto copyPrepared = [preparedPath](const QString &path) { return replaceFile(preparedPath, path); };
    profile.lastUpdateDate = clock.now();
    if (!storeRecord) {
        if (auto replaced = copyPrepared(*target); !replaced)
            co_return tl::unexpected(replaced.error());
        co_return std::optional<Profile>(std::move(profile));
    }
    auto storing = storeInTurn(paths, profile, copyPrepared, storeRecord);
    const tl::expected<bool, QString> stored = co_await std::move(storing);
    if (!stored)
        co_return tl::unexpected(stored.error());
    if (!*stored)
        co_return std::optional<Profile>();
    co_return std::optional<Profile>(std::move(profile));
}

void ProfileExtension::discardPreparedFile(const QString &preparedPath)
{
    // A path that was never prepared, or was already committed or discarded, is ignored, so this
    // cannot be used to delete other files.
    if (isPreparedPath(preparedPath)) {
        preparedPaths().remove(preparedPath);
        QFile::remove(preparedPath);
    }
}

// Compares each journal with the database. When the stored record matches, the new file stays;
// when it differs, the old file is put back. It does not take the store lock, and a journal of a
// store still running would look like an interrupted one.
QCoro::Task<> ProfileExtension::settleInterruptedUpdates(const AppPath &paths, StoredRecord stored)
{
    const QString dir = paths.profileUpdatesDirPath();
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        co_return;
    const QFileInfoList journals = QDir(dir).entryInfoList({ u"*.json"_s }, QDir::Files, QDir::Name);
    for (const QFileInfo &journal : journals) {
        bool isId = false;
        const qint64 id = journal.completeBaseName().toLongLong(&isId);
        // The base name must be a whole number: 42.json gives profile 42, while notes.json is
        // passed over and left alone.
        if (!isId)
            continue;
        const QString name = u"profile update "_s + QString::number(id) + u": "_s;
        const UpdateFiles files = updateFiles(paths, ProfileId(id));
        const std::optional<PendingUpdate> pending = readJournal(files.journal);
        if (!pending) {
            // Written whole or not at all: only someone else can have spoilt it.
            QFile::remove(files.journal);
            QFile::remove(files.previous);
            appLog(name + u"unreadable journal dropped"_s, LogLevel::warning);
            continue;
        }
        auto reading = stored(ProfileId(id));
        const tl::expected<std::optional<Profile>, QString> record = co_await std::move(reading);
        // Without the record there is no telling which file is right, so journal and kept file
        // both stay. Until they are settled, new stores of this profile are refused.
        if (!record) {
            appLog(name + u"left for the next start: "_s + record.error(), LogLevel::warning);
            continue;
        }
        const auto target = profilePath(paths, pending->record);
        if (!*record || !target) {
            // The profile is gone: nothing to match its file against.
            QFile::remove(files.journal);
            QFile::remove(files.previous);
            appLog(name + u"the profile is gone"_s);
            continue;
        }
        // The process ended after the record was stored but before the journal was removed; only
        // the clean-up was still to do.
        if (isStoredRecord(**record, pending->record)) {
            QFile::remove(files.journal);
            QFile::remove(files.previous);
            appLog(name + u"kept the new file with its record"_s);
            continue;
        }
        // The database still has the old record, so the file has to follow it. On failure the
        // journal remains, and with it the kept file survives the sweep below.
        if (putBackPrevious(files, *target, pending->hadFile))
            appLog(name + u"put the previous file back with its record"_s);
        else
            appLog(
                name + u"the previous file could not be put back; tried again at the next start"_s, LogLevel::warning);
    }
    // What a store left before it wrote its journal, or after it removed it.
    const QFileInfoList leftovers
        = QDir(dir).entryInfoList({ u"*.previous"_s, u"*.previous.part"_s }, QDir::Files, QDir::Name);
    // Runs after the journals are settled, so a journal that still exists marks a kept file that
    // is needed. For 42.previous.part the part before the first dot is 42, and the file is deleted
    // only if 42.json is absent.
    for (const QFileInfo &leftover : leftovers) {
        const QString id = leftover.fileName().section(u'.', 0, 0);
        if (!QFileInfo::exists(QDir(dir).filePath(id + u".json"_s)))
            QFile::remove(leftover.filePath());
    }
}

void ProfileExtension::setStoreStepHook(std::function<void(ProfileStoreStep)> hook)
{
    g_storeStepHook = std::move(hook);
}
