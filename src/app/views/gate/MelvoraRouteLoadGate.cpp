/*
 * Switches a stack between the wrapped child and a notice card. What is shown follows from
 * comparing the key stored in the route-load state with the key of the current profile and
 * session, so refresh runs when the load state, the auth state or the profile id changes. The
 * reload button starts an asynchronous reload, and a flag keeps a second one from starting until
 * the first has finished.
 */
#include "views/gate/MelvoraRouteLoadGate.h"

#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraRouteLoad.h"
#include "providers/SettingsState.h"
#include "widgets/CommonCard.h"
#include "widgets/WrapLayout.h"

#include "controls/Button.h"
#include "controls/TextLabel.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MelvoraRouteLoadGate::MelvoraRouteLoadGate(Dependencies dependencies, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
    , m_stack(new QStackedLayout(this))
    , m_child(child)
{
    setObjectName(u"routeLoadGate"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);
    m_title = new material::TextLabel(QString(), material::TextStyle::titleSmall, body);
    m_title->setObjectName(u"routeLoadTitleLabel"_s);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_actions = new QWidget(body);
    auto *wrap = new WrapLayout(m_actions, 8, 8);
    m_reload = new material::Button(texts.mvRouteReload(), material::ButtonVariant::tonal, m_actions);
    m_reload->setObjectName(u"routeReloadButton"_s);
    wrap->addWidget(m_reload);
    auto *upload = new material::Button(texts.mvRouteUploadDiagnostic(), material::ButtonVariant::text, m_actions);
    upload->setObjectName(u"routeUploadDiagnosticButton"_s);
    wrap->addWidget(upload);
    column->addSpacing(8);
    column->addWidget(m_actions);
    column->addStretch(1);
    CommonCardOptions options;
    options.type = CommonCardType::plain;
    m_notice = new CommonCard(body, options, this);
    m_notice->setObjectName(u"routeLoadNoticeCard"_s);
    m_stack->addWidget(m_child);
    m_stack->addWidget(m_notice);

    connect(m_reload, &QAbstractButton::clicked, this, &MelvoraRouteLoadGate::runReload);
    connect(upload, &QAbstractButton::clicked, this, [this] {
        if (m_deps.uploadDiagnostics)
            m_deps.uploadDiagnostics(this);
    });
    connect(&m_deps.state, &MelvoraRouteLoad::stateChanged, this, &MelvoraRouteLoadGate::refresh);
    // The current key can change with the session or the profile while the load state stays the
    // same, so both are followed as well.
    connect(&m_deps.auth, &MelvoraAuthNotifier::stateChanged, this, &MelvoraRouteLoadGate::refresh);
    m_profileSubscription
        = m_deps.container.listen(currentProfileIdProvider, this, [this](const auto &...) { refresh(); });
    refresh();
}

MelvoraRouteLoadGate::~MelvoraRouteLoadGate() = default;

bool MelvoraRouteLoadGate::isNoticeShown() const
{
    return m_stack->currentWidget() == m_notice;
}

void MelvoraRouteLoadGate::refresh()
{
    const std::optional<RouteLoadState> &state = m_deps.state.state();
    const std::optional<RouteLoadKey> current = m_deps.currentKey ? m_deps.currentKey() : std::nullopt;
    // A state left over from another profile or session has a different key and must not cover the
    // child. A missing state, a missing key or an empty currentKey hook leads to the child too.
    if (!state || !current || state->key != *current) {
        m_stack->setCurrentWidget(m_child);
        return;
    }
    const AppLocalizations texts = AppLocalizations::current();
    const bool failed = state->phase == RouteLoadPhase::failed;
    m_title->setText(failed ? texts.mvRouteLoadFailed() : texts.mvRouteReloading());
    // While reloading, the title stands alone; the buttons come with a failure.
    m_actions->setVisible(failed);
    // A refresh can arrive in the middle of a reload, and this keeps it from enabling the button
    // early.
    m_reload->setEnabled(!m_reloading);
    m_stack->setCurrentWidget(m_notice);
}

void MelvoraRouteLoadGate::runReload()
{
    if (m_reloading || !m_deps.reload)
        return;
    // Set before the task is created, so that a refresh during its start already sees the reload
    // as running.
    m_reloading = true;
    m_reload->setEnabled(false);
    // The gate is the context object, so the callback is not run on a gate that has been
    // destroyed. The flag is cleared before refresh, which reads it to enable the button again.
    QCoro::connect(m_deps.reload(), this, [this] {
        m_reloading = false;
        refresh();
    });
}
