/*
 * Turns a settings map that holds scripts, rules and profiles inline into a renamed settings map
 * plus database records, and writes the files that go with them. convert() makes one pass:
 * settings keys, scripts, rules, profiles, and last the current profile. The order matters because
 * one LegacyIds map serves all steps, and a reference resolves only when the entry it names was
 * numbered earlier. The helpers throw on values of the wrong kind, and convert() turns the
 * exception into its error text. The task variant packs the arguments into a Job and runs the same
 * conversion on a worker.
 */
#include "profile/LegacyData.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "common/Clock.h"
#include "common/CoreTasks.h"
#include "common/FileExt.h"
#include "common/Snowflake.h"
#include "models/Profile.h"
#include "models/ProfileRuleLink.h"
#include "models/Rule.h"
#include "models/Script.h"
#include "profile/JsonShape.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // Carries a failure from any depth of the helpers to the one catch in convert(), where its
    // message becomes the error text.
    struct LegacyError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    /// The value under `key`, or nullptr when it is missing or null.
    Json *legacyValue(Json &map, const char *key)
    {
        // The pointer leads into `map` itself: writes through it change the settings, and adding a
        // key to `map` may leave it dangling.
        const auto it = map.find(key);
        return it == map.end() || it->is_null() ? nullptr : &*it;
    }

    // `what` is the subject of the thrown message, as in "a rule must be a map, but is array".
    Json &legacyMap(Json &value, const std::string &what)
    {
        return requireJsonMap<LegacyError>(value, what);
    }

    Json &legacyList(Json &value, const std::string &what)
    {
        return requireJsonList<LegacyError>(value, what);
    }

    /// A text field: nothing when it is missing or null, a type error when it
    /// holds something else.
    std::optional<QString> legacyText(const Json &map, const char *key)
    {
        const auto it = map.find(key);
        if (it == map.end() || it->is_null())
            return std::nullopt;
        // Nothing is converted to text here: an id stored as the number 5 instead of "5" fails the
        // whole conversion.
        if (!it->is_string())
            throw LegacyError(std::string("\"") + key + "\" must be a text, but is " + it->type_name());
        return QString::fromStdString(it->get<std::string>());
    }

    // Like legacyText(), but a missing or null text throws too. Used for rule ids, without which
    // no link could name the rule.
    QString requiredLegacyText(const Json &map, const char *key)
    {
        std::optional<QString> text = legacyText(map, key);
        if (!text)
            throw LegacyError(std::string("\"") + key + "\" must be a text, but is missing");
        return *text;
    }

    // Maps old text ids to new numbers for one conversion. Scripts, rules and profiles share the
    // map, so a text id keeps its number wherever it is referred to.
    class LegacyIds
    {
    public:
        explicit LegacyIds(Snowflake &ids)
            : m_ids(ids)
        {
        }

        // The first call with "a" draws a fresh id and later calls with "a" return the same one,
        // so a repeated entry gets the number of the first.
        qint64 idOf(const QString &old)
        {
            // The 0 is a placeholder, replaced at once when the text is new; for a known text no
            // id is drawn.
            const auto [it, inserted] = m_map.try_emplace(old, 0);
            if (inserted)
                it->second = m_ids.id();
            return it->second;
        }

        // Looks up without adding. Used for references, so that one to an entry not converted so
        // far gives nothing instead of a number without a record.
        [[nodiscard]] std::optional<qint64> known(const QString &old) const
        {
            const auto it = m_map.find(old);
            return it == m_map.end() ? std::nullopt : std::optional<qint64>(it->second);
        }

    private:
        Snowflake &m_ids;
        std::map<QString, qint64> m_map;
    };

    // Builds the record from the text under "value" and the new number. A missing value is parsed
    // as an empty line, and an error of the parser ends the conversion.
    Rule legacyRule(const Json &rule, qint64 id)
    {
        const QString line = legacyText(rule, "value").value_or(QString());
        auto parsed = Rule::parse(line, RuleId(id));
        if (!parsed)
            throw LegacyError(parsed.error().toStdString());
        return *parsed;
    }

    // Adds the current names beside the old ones, which stay in the map. A missing "dav" or
    // "proxiesStyle" gives null under the new name, while missing app settings give a map.
    void renameLegacySettings(Json &legacy)
    {
        // The on/off flag is stored beside the access control map; it is copied into it as
        // "enable", and the result into "vpnProps". This has to precede the next block, which
        // reads it from there.
        if (Json *accessControl = legacyValue(legacy, "accessControl")) {
            const auto enabled = legacy.find("isAccessControl");
            legacyMap(*accessControl, "\"accessControl\"")["enable"]
                = enabled == legacy.end() ? Json(nullptr) : *enabled;
            if (Json *vpnProps = legacyValue(legacy, "vpnProps"))
                legacyMap(*vpnProps, "\"vpnProps\"")["accessControl"] = *accessControl;
        }
        if (Json *vpnProps = legacyValue(legacy, "vpnProps")) {
            Json &props = legacyMap(*vpnProps, "\"vpnProps\"");
            // Finds the copy made above, or what "vpnProps" held itself when there is no top-level
            // map. The right side copies the value before the left side inserts the new key, which
            // could invalidate the iterator.
            const auto accessControl = props.find("accessControl");
            props["accessControlProps"] = accessControl == props.end() ? Json(nullptr) : *accessControl;
        }
        legacy["davProps"] = legacy.contains("dav") ? legacy["dav"] : Json(nullptr);
        // Works on a copy that becomes the new entry. Missing or null settings start as an empty
        // map; any other kind that is no map throws.
        Json appSetting = legacyValue(legacy, "appSetting") ? legacy["appSetting"] : Json::object();
        legacyMap(appSetting, "\"appSetting\"");
        appSetting["restoreStrategy"]
            = appSetting.contains("recoveryStrategy") ? appSetting["recoveryStrategy"] : Json();
        legacy["appSettingProps"] = std::move(appSetting);
        legacy["proxiesStyleProps"] = legacy.contains("proxiesStyle") ? legacy["proxiesStyle"] : Json(nullptr);
    }

    bool writeLegacyScript(const QString &path, const QString &content)
    {
        return FileExt::safeWriteAsString(path, content).has_value();
    }

}

// convert() joins the id with ".yaml" to a path in the profiles folder. Both slashes are refused
// on every platform, and ".." at any position: "abc" passes, "a/b", "a\b" and "a..b" do not, nor
// does the empty text.
bool LegacyData::isPlainFileName(const QString &id)
{
    return !id.isEmpty() && !id.contains(u'/') && !id.contains(u'\\') && !id.contains(QChar(0))
        && !id.contains(u".."_s);
}

// `legacy` is taken by value because it is rewritten in place and becomes the settings map of the
// result. Records gather in local lists and are handed over at the end, so an error returns no
// half-filled data.
tl::expected<MigrationData, QString> LegacyData::convert(Json legacy, const QString &sourceRoot,
    const QString &targetRoot, Snowflake &ids, const Clock &clock, QStringList &warnings)
{
    try {
        legacyMap(legacy, "the settings");
        renameLegacySettings(legacy);
        LegacyIds idMap(ids);
        QList<Rule> rules;
        QList<Script> scripts;
        QList<Profile> profiles;
        QList<ProfileRuleLink> links;
        const QDir sourceProfiles(QDir(sourceRoot).filePath(u"profiles"_s));
        const QDir targetProfiles(QDir(targetRoot).filePath(u"profiles"_s));
        const QDir targetScripts(QDir(targetRoot).filePath(u"scripts"_s));

        // Scripts can sit in two places: a missing or empty top-level list falls back to the one
        // inside "scriptProps".
        Json scriptList = legacyValue(legacy, "scripts") ? legacy["scripts"] : Json::array();
        legacyList(scriptList, "\"scripts\"");
        if (scriptList.empty()) {
            Json *scriptProps = legacyValue(legacy, "scriptProps");
            if (scriptProps && scriptProps->is_object() && legacyValue(*scriptProps, "scripts"))
                scriptList = (*scriptProps)["scripts"];
            legacyList(scriptList, "\"scripts\"");
        }
        for (Json &script : scriptList) {
            legacyMap(script, "a script");
            const std::optional<QString> oldId = legacyText(script, "id");
            const std::optional<QString> content = legacyText(script, "content");
            const std::optional<QString> label = legacyText(script, "label");
            // An entry without one of the three is dropped without a warning and gets no number
            // here.
            if (!oldId || !content || !label)
                continue;
            // The number names the file as well: a script numbered 42 is written to
            // "scripts/42.js" under the target root.
            const qint64 id = idMap.idOf(*oldId);
            if (!writeLegacyScript(targetScripts.filePath(QString::number(id) + u".js"_s), *content))
                throw LegacyError("cannot write the script " + label->toStdString());
            scripts.append(Script { ScriptId(id), *label, clock.now() });
        }

        // These rules belong to no profile, hence links without a profile and a scene. Numbering
        // them before the profiles lets "disabledRuleIds" find them.
        if (Json *ruleList = legacyValue(legacy, "rules")) {
            for (Json &rule : legacyList(*ruleList, "\"rules\"")) {
                legacyMap(rule, "a rule");
                const qint64 id = idMap.idOf(requiredLegacyText(rule, "id"));
                rule["id"] = id;
                rules.append(legacyRule(rule, id));
                links.append(ProfileRuleLink { std::nullopt, RuleId(id), std::nullopt, std::nullopt });
            }
        }

        if (Json *profileList = legacyValue(legacy, "profiles")) {
            for (Json &profile : legacyList(*profileList, "\"profiles\"")) {
                legacyMap(profile, "a profile");
                const std::optional<QString> oldId = legacyText(profile, "id");
                if (!oldId)
                    continue;
                // Checked before the id is numbered or used in a path. Unlike the thrown errors,
                // this leaves out one profile and goes on with the rest.
                if (!isPlainFileName(*oldId)) {
                    warnings.append(u"Skipped the profile with the id \""_s + *oldId + u"\": not a file name"_s);
                    continue;
                }
                const qint64 id = idMap.idOf(*oldId);
                profile["id"] = id;
                // A copy: writing keys of the profile map moves its values.
                const Json overwriteValue = legacyValue(profile, "overwrite") ? profile["overwrite"] : Json();
                if (overwriteValue.is_object()) {
                    // A writable copy, since legacyValue() takes a non-const map. What the profile
                    // needs from it is written back as "scriptId" and "overwriteType".
                    Json overwriteMap = overwriteValue;
                    Json *overwrite = &overwriteMap;
                    Json *standard = legacyValue(*overwrite, "standardOverwrite");
                    if (standard && standard->is_object()) {
                        if (Json *added = legacyValue(*standard, "addedRules")) {
                            // Each added rule becomes a record plus a link that carries this
                            // profile's number and the scene `added`.
                            for (Json &rule : legacyList(*added, "\"addedRules\"")) {
                                legacyMap(rule, "an added rule");
                                const qint64 ruleId = idMap.idOf(requiredLegacyText(rule, "id"));
                                rules.append(legacyRule(rule, ruleId));
                                links.append(
                                    ProfileRuleLink { ProfileId(id), RuleId(ruleId), RuleScene::added, std::nullopt });
                            }
                        }
                        Json *disabled = legacyValue(*standard, "disabledRuleIds");
                        if (disabled && disabled->is_array()) {
                            // With the ids ["r1", "gone"], where just "r1" has a number, one link
                            // comes out and "gone" is dropped without a warning; entries that are
                            // no text are passed over too.
                            for (const Json &old : *disabled) {
                                if (!old.is_string())
                                    continue;
                                if (const auto ruleId = idMap.known(QString::fromStdString(old.get<std::string>())))
                                    links.append(ProfileRuleLink {
                                        ProfileId(id), RuleId(*ruleId), RuleScene::disabled, std::nullopt });
                            }
                        }
                    }
                    Json *scriptOverwrite = legacyValue(*overwrite, "scriptOverwrite");
                    if (scriptOverwrite && scriptOverwrite->is_object()) {
                        const std::optional<QString> oldScript = legacyText(*scriptOverwrite, "scriptId");
                        // A reference to a script without a number becomes null, replacing
                        // whatever "scriptId" the profile held.
                        const std::optional<qint64> scriptId = oldScript ? idMap.known(*oldScript) : std::nullopt;
                        profile["scriptId"] = scriptId ? Json(*scriptId) : Json(nullptr);
                    }
                    profile["overwriteType"] = overwrite->contains("type") ? (*overwrite)["type"] : Json(nullptr);
                }
                const QString source = sourceProfiles.filePath(*oldId + u".yaml"_s);
                // A profile without a file still gets its record. The file is copied, not moved:
                // "abc.yaml" stays and "42.yaml" appears for the number 42. A failed copy ends the
                // conversion.
                if (QFileInfo(source).isFile()) {
                    if (auto copied
                        = FileExt::safeCopy(source, targetProfiles.filePath(QString::number(id) + u".yaml"_s));
                        !copied)
                        throw LegacyError(copied.error().message.toStdString());
                }
                // Decoding comes last because the decoder is given the numeric "id" and the keys
                // written above.
                auto decoded = Profile::fromJson(profile);
                if (!decoded)
                    throw LegacyError(decoded.error().toStdString());
                profiles.append(std::move(*decoded));
            }
        }

        // Points the selection at the new number. A missing or unknown old id gives null, for
        // example when the selected profile was left out above.
        std::optional<qint64> current;
        if (const auto old = legacy.find("currentProfileId"); old != legacy.end() && old->is_string())
            current = idMap.known(QString::fromStdString(old->get<std::string>()));
        legacy["currentProfileId"] = current ? Json(*current) : Json(nullptr);

        MigrationData data;
        data.configMap = Shared<Json>(std::move(legacy));
        data.rules = SharedList<Rule>(std::move(rules));
        data.scripts = SharedList<Script>(std::move(scripts));
        data.profiles = SharedList<Profile>(std::move(profiles));
        data.links = SharedList<ProfileRuleLink>(std::move(links));
        return data;
    } catch (const std::exception &error) {
        // Exceptions of the JSON library end here like LegacyError. The texts taken from QString
        // went through toStdString(), which writes UTF-8, so they are read back as UTF-8.
        return tl::unexpected(QString::fromUtf8(error.what()));
    }
}

// Collects the warnings, which convert() hands out by reference, in the returned value; on an
// error they are dropped.
tl::expected<LegacyData::Converted, QString> LegacyData::convertJob(Job job)
{
    Converted converted;
    auto data
        = convert(std::move(job.legacy), job.sourceRoot, job.targetRoot, *job.ids, *job.clock, converted.warnings);
    if (!data)
        return tl::unexpected(data.error());
    converted.data = std::move(*data);
    return converted;
}

// The job carries plain pointers, so `ids` and `clock` must live until the task is done. With
// `home` as both roots, the numbered files appear beside the old ones.
QCoro::Task<tl::expected<LegacyData::Converted, QString>> LegacyData::oldToNowTask(
    Json legacy, QString home, Snowflake &ids, const Clock &clock)
{
    auto converting = CoreTasks::runTask(&convertJob, Job { std::move(legacy), home, home, &ids, &clock });
    auto converted = co_await std::move(converting);
    co_return converted;
}
