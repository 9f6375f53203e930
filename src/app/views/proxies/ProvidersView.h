#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <vector>

#include "models/ExternalProvider.h"
#include "providers/StateContainer.h"

class Clock;
class GlobalState;
class ProvidersOperations;
class QVBoxLayout;

/// The providers the core reports for the running configuration, proxy
/// providers then rule providers, with sync and upload per provider and an
/// update-all action.
class ProvidersView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProvidersView)

public:
    /// `global` outlives the view.
    ProvidersView(StateContainer &container, std::shared_ptr<ProvidersOperations> operations, GlobalState *global,
        Clock &clock, QWidget *parent = nullptr);
    ~ProvidersView() override;

    /// Updates all providers; the failures are shown together.
    void updateProviders();
    void updateProvider(const ExternalProvider &provider);
    void sideLoadProvider(const ExternalProvider &provider);

    /// The description line of a provider row: the time of its last
    /// update and, when it has any, the number of entries.
    [[nodiscard]] static QString providerDescription(const ExternalProvider &provider, Clock &clock);

private:
    void rebuild(const QList<ExternalProvider> &providers);
    [[nodiscard]] QWidget *buildItem(const ExternalProvider &provider);
    /// Runs a provider operation, through the global runner when there is one
    /// (failures then shown unless `silence`).
    void runOperation(std::function<QCoro::Task<tl::expected<void, QString>>()> operation, bool silence);

    StateContainer &m_container;
    std::shared_ptr<ProvidersOperations> m_operations;
    GlobalState *m_global;
    Clock &m_clock;
    QVBoxLayout *m_list;
    std::vector<StateSubscription> m_subscriptions;
    std::vector<StateSubscription> m_itemSubscriptions;
};
