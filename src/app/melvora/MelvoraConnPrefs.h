#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <utility>

#include "enum/Enums.h"
#include "models/Rule.h"

class AppLocalizations;
class Preferences;

/// The last system-proxy choice the user made by hand, kept in the
/// preferences and cached for the life of the process.
class MelvoraConnPrefs final
{
public:
    static inline const QString userSystemProxyKey = QStringLiteral("mv_user_system_proxy_on");

    explicit MelvoraConnPrefs(Preferences &preferences);
    MelvoraConnPrefs(const MelvoraConnPrefs &) = delete;
    MelvoraConnPrefs &operator=(const MelvoraConnPrefs &) = delete;

    /// The remembered choice; false when none was stored or the store fails.
    /// The preference is read once per process.
    [[nodiscard]] bool userWantsSystemProxy();
    [[nodiscard]] QCoro::Task<bool> melvoraUserWantsSystemProxy();
    /// Records a choice: the cache at once, the store when it can (a failed
    /// store is ignored; the cache keeps the value).
    void rememberUserSystemProxy(bool on);

private:
    Preferences &m_preferences;
    std::optional<bool> m_cache;
};

/// The rule types the quick-rule form offers, first the default.
[[nodiscard]] QList<RuleAction> quickRuleActions();

/// The content to store for `text` under `type`, or nothing when it does not
/// fit (see the form's examples).
[[nodiscard]] std::optional<QString> normalizeQuickRuleContent(RuleAction type, const QString &text);

/// The form's label of a rule type; another type is labelled by its keyword.
[[nodiscard]] QString quickRuleActionLabel(RuleAction type, const AppLocalizations &texts);

/// The label of a rule target: the two built-in ones by name, others as they are.
[[nodiscard]] QString quickRuleTargetLabel(const std::optional<QString> &target, const AppLocalizations &texts);

/// One proxy group as the target list sees it.
struct QuickRuleGroup
{
    QString name;
    bool hidden = false;
};

/// The targets offered: "DIRECT", "REJECT", then the groups in order without
/// hidden ones and "GLOBAL".
[[nodiscard]] QStringList quickRuleTargets(const QList<QuickRuleGroup> &groups);

/// The global rule the form makes.
[[nodiscard]] Rule makeQuickRule(RuleId id, RuleAction type, const QString &content, const QString &target);
