#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "models/Ids.h"
#include "providers/StateContainer.h"

class QVBoxLayout;

/// What the script mode body works with.
struct ScriptContentServices
{
    StateContainer *container = nullptr;
    /// The scripts page, pushed from "Go to configure script".
    std::function<QWidget *()> scriptsPage;
};

/// Script mode: which stored script the profile runs. The profile comes
/// from the ProfileIdProvider around the body (or bindProfile()).
class ScriptContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptContent)

public:
    explicit ScriptContent(ScriptContentServices services, QWidget *parent = nullptr);
    ~ScriptContent() override;

    [[nodiscard]] std::optional<ProfileId> profileId() const { return m_profileId; }
    /// Follows the profile's script choice and the stored scripts.
    void bindProfile(ProfileId profileId);
    /// Stores `id` as the profile's script, or clears it when it was chosen.
    void choose(ScriptId id);
    /// Pushes the scripts page.
    void openScripts();

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();

    ScriptContentServices m_services;
    std::optional<ProfileId> m_profileId;
    QVBoxLayout *m_rows;
    std::vector<StateSubscription> m_subscriptions;
};
