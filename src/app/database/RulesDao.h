#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

#include "database/Database.h"
#include "database/ProfileRuleLinksTable.h"
#include "database/RulesTable.h"
#include "models/ProfileRuleLink.h"
#include "models/Rule.h"

/// Rules and the links that place them: globally, added to a profile,
/// disabled for a profile, or as a profile's custom rules.
class RulesDao final
{
public:
    explicit RulesDao(Database &database)
        : m_database(database)
    {
    }

    // Lists by ascending order key, NULL keys first; each rule carries its link's key.
    [[nodiscard]] Query<QList<Rule>> queryGlobalAddedRules() const;
    [[nodiscard]] Query<QList<Rule>> queryProfileAddedRules(ProfileId profileId) const;
    [[nodiscard]] Query<QList<Rule>> queryProfileCustomRules(ProfileId profileId) const;
    [[nodiscard]] Query<QList<Rule>> queryProfileDisabledRules(ProfileId profileId) const;
    [[nodiscard]] Query<qint64> profileCustomRulesCount(ProfileId profileId) const;

    /// The effective added rules of a profile for its configuration: global
    /// rules, then the profile's added ones, each by descending key, without
    /// the rules disabled for the profile.
    [[nodiscard]] Query<QList<Rule>> queryAddedRules(ProfileId profileId) const;

    // Upsert of the rule and its link in one transaction; the link takes the
    // rule's order key. Returns the link's row id.
    [[nodiscard]] QCoro::Task<DbResult<qint64>> putGlobalRule(Rule rule);
    [[nodiscard]] QCoro::Task<DbResult<qint64>> putProfileAddedRule(ProfileId profileId, Rule rule);
    [[nodiscard]] QCoro::Task<DbResult<qint64>> putProfileCustomRule(ProfileId profileId, Rule rule);

    // Sets one link's order key; returns the links updated.
    [[nodiscard]] QCoro::Task<DbResult<qint64>> orderGlobalRule(OrderKey order, RuleId ruleId);
    [[nodiscard]] QCoro::Task<DbResult<qint64>> orderProfileAddedRule(
        ProfileId profileId, OrderKey order, RuleId ruleId);
    [[nodiscard]] QCoro::Task<DbResult<qint64>> orderProfileCustomRule(
        ProfileId profileId, OrderKey order, RuleId ruleId);

    /// Deletes the rules and their links.
    [[nodiscard]] QCoro::Task<DbResult<void>> delRules(QList<RuleId> ruleIds);

    [[nodiscard]] QCoro::Task<DbResult<qint64>> putDisabledLink(ProfileId profileId, RuleId ruleId);
    /// Whether a link was deleted.
    [[nodiscard]] QCoro::Task<DbResult<bool>> delDisabledLink(ProfileId profileId, RuleId ruleId);

    /// Renames a target (exact match) in the profile's custom rules; returns the rules updated.
    [[nodiscard]] QCoro::Task<DbResult<qint64>> renameCustomRuleTarget(
        ProfileId profileId, QString newTarget, QString oldTarget);

    /// Replaces the profile's custom rules with `rules`, under fresh keys in
    /// list order, then drops every rule no link references.
    void setCustomRulesWithBatch(Batch &batch, const QList<Rule> &rules, ProfileId profileId) const;

    /// Makes the tables hold exactly `rules` and `links`, the links under
    /// fresh keys in list order; links to rules not in `rules` are dropped.
    void restoreWithBatch(Batch &batch, const QList<Rule> &rules, const QList<ProfileRuleLink> &links) const;

    /// Gives every link a fresh order key (see resetOrdersOn).
    [[nodiscard]] QCoro::Task<DbResult<void>> resetOrders();

    /// Worker side of resetOrders: links by scene, old key descending, key
    /// descending, renumbered in that sequence.
    static void resetOrdersOn(SqlSession &session);

private:
    [[nodiscard]] Query<QList<Rule>> linkedQuery(
        std::optional<ProfileId> profileId, std::optional<RuleScene> scene) const;
    [[nodiscard]] QCoro::Task<DbResult<qint64>> putLinked(
        Rule rule, std::optional<ProfileId> profileId, std::optional<RuleScene> scene);
    [[nodiscard]] QCoro::Task<DbResult<qint64>> orderLinked(
        OrderKey order, RuleId ruleId, std::optional<ProfileId> profileId, std::optional<RuleScene> scene);

    Database &m_database;
};
