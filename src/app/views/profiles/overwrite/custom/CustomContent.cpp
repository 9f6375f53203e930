/*
 * Shows how many custom proxy groups and rules a profile keeps, opens their lists, and offers to
 * fill both from the profile's parsed configuration. Subscriptions made in the constructor feed
 * two counts and two configuration flags, and each change to them re-evaluates the banner. The
 * quick fill runs as a chain: a confirmation, a wait for the configuration to settle, then one
 * database call that replaces both lists. It does not touch the badges, which follow the stored
 * counts. The small message button and count badge defined here are separate widgets.
 */
#include "views/profiles/overwrite/custom/CustomContent.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "async/Completer.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/TextLabel.h"
#include "database/Database.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ui/BaseNavigator.h"
#include "providers/OverrideEditorState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "views/profiles/overwrite/custom/CustomRulesView.h"
#include "widgets/CommonCard.h"
#include "widgets/CommonScaffold.h"
#include "widgets/ListItem.h"
#include "widgets/SmallButton.h"
#include "widgets/SmallControls.h"
#include "widgets/StandInPage.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Whether a parsed configuration has proxy groups and rules.
    struct CustomConfigFlags
    {
        bool hasGroups = false;
        bool hasRules = false;

        bool operator==(const CustomConfigFlags &) const = default;
    };

    /// The configuration once it has loaded (or failed); never throws.
    QCoro::Task<AsyncValue<ClashConfig>> customLoadedConfig(StateContainer &container, ProfileId profileId)
    {
        // The listener and the timer below work on copies of this completer, yet they have to
        // settle the task awaited here.
        Completer<AsyncValue<ClashConfig>> outcome;
        QPointer<StateContainer> state(&container);
        auto subscription = container.listen(
            clashConfigProvider(profileId), &container,
            [state, outcome](const AsyncValue<ClashConfig> &value) {
                // Loading states are skipped, while an error counts as settled and ends the wait
                // too. Completion goes through the event loop because completing inside the
                // notification could resume the coroutine there, and it would close the
                // subscription while its own listener is still running.
                if (!value.isLoading())
                    QTimer::singleShot(0, state, [outcome, value]() mutable { outcome.complete(value); });
            },
            StateListen::fireImmediately);
        auto waiting = outcome.task();
        AsyncValue<ClashConfig> result = co_await std::move(waiting);
        // The subscription lives in the coroutine frame during the wait and is closed after the
        // first settled value, so later reloads are not followed.
        subscription.close();
        co_return result;
    }
}

InfoMessageButton::InfoMessageButton(QString message, GlobalState *global, QWidget *parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_global(global)
{
    setObjectName(u"infoMessageButton"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *button = new material::IconButton(material::Icon::info, material::IconButtonVariant::standard);
    button->setDensity(-2);
    button->setGlyphSize(20);
    // Runs once now and again on each theme change, since the colour is set as a fixed value on
    // the button. The button is the connection's context, so the connection ends with it.
    const auto paintError
        = [button] { button->setContentColor(material::Theme::instance().color(&material::ColorScheme::error)); };
    paintError();
    connect(&material::Theme::instance(), &material::Theme::changed, button, paintError);
    button->setObjectName(u"infoMessageIconButton"_s);
    connect(button, &QAbstractButton::clicked, this, &InfoMessageButton::showMessage);
    row->addWidget(button);
}

void InfoMessageButton::showMessage()
{
    // Without a global state there is nothing to show the message with, and the click has no
    // effect.
    if (!m_global)
        return;
    const AppLocalizations texts = AppLocalizations::current();
    QCoro::connect(m_global->ui().showMessage(texts.tip(), m_message, texts.confirm(), true), this,
        [](const std::optional<bool> &) {});
}

// The label starts with the text of the initial count, -1, so the two agree before the first
// setCount().
CountBadge::CountBadge(QWidget *parent)
    : QWidget(parent)
    , m_label(new material::TextLabel(u"-1"_s, material::TextStyle::bodySmall))
{
    m_label->setAlignment(Qt::AlignCenter);
    CommonCardOptions options;
    options.type = CommonCardType::filled;
    options.radius = 20;
    options.padding = QMarginsF(8, 8, 8, 8);
    auto *card = new CommonCard(m_label, options);
    card->setMinimumWidth(44);
    // The badge sits inside a larger button; the card lets mouse events through so that a click on
    // the number can still reach that button.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(card);
}

void CountBadge::setCount(qint64 count)
{
    m_count = count;
    m_label->setText(QString::number(count));
}

CustomContent::CustomContent(CustomOverrideServices services, ProfileId profileId, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_profileId(profileId)
    , m_groupsBadge(new CountBadge)
    , m_rulesBadge(new CountBadge)
    , m_banner(new QWidget)
{
    setObjectName(u"customContent"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(24);
    column->addWidget(new ListHeader(texts.custom()));
    column->addSpacing(8);
    m_groupsBadge->setObjectName(u"customGroupsCountBadge"_s);
    auto *groups = new MoreActionButton(
        texts.proxyGroup(), [this] { openProxyGroups(); }, m_groupsBadge);
    groups->setObjectName(u"customProxyGroupsButton"_s);
    column->addWidget(groups);
    column->addSpacing(4);
    m_rulesBadge->setObjectName(u"customRulesCountBadge"_s);
    auto *rules = new MoreActionButton(
        texts.rule(), [this] { openRules(); }, m_rulesBadge);
    rules->setObjectName(u"customRulesButton"_s);
    column->addWidget(rules);
    column->addSpacing(32);
    // The stretch takes the spare height and keeps the banner at the bottom edge.
    column->addStretch(1);

    m_banner->setObjectName(u"quickFillBanner"_s);
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(24, 12, 24, 12);
    bannerRow->setSpacing(16);
    auto *bannerText = new material::TextLabel(texts.configDataDetected(), material::TextStyle::bodyMedium);
    bannerText->setWordWrap(true);
    bannerRow->addWidget(bannerText, 1);
    auto *fill = smallButton(texts.quickFill(), material::ButtonVariant::tonal, u"quickFillButton"_s);
    connect(fill, &QAbstractButton::clicked, this, [this] { QCoro::connect(quickFill(), this, [] {}); });
    bannerRow->addWidget(fill);
    column->addWidget(m_banner, 0, Qt::AlignBottom);
    m_banner->hide();

    StateContainer &container = *m_services.container;
    // Kept loaded so the editors opened from here find them ready.
    m_subscriptions.push_back(
        container.listen(proxyGroupsProvider(profileId), this, [](const AsyncValue<SharedList<ProxyGroup>> &) {}));
    m_subscriptions.push_back(
        container.listen(profileCustomRulesProvider(profileId), this, [](const AsyncValue<SharedList<Rule>> &) {}));
    m_subscriptions.push_back(
        container.listen(customOverwriteDateProvider(profileId), this, [](const CustomOverwriteDate &) {}));
    // A stored count shows on its badge and decides the banner.
    const auto followCount = [this, &container](const auto &provider, qint64 &count, CountBadge *badge) {
        // Capturing the reference parameter `count` binds the listener to the member itself, so it
        // stays valid after this helper returns. Firing immediately fills the badge during
        // construction.
        return container.listen(
            provider, this,
            [this, &count, badge](const AsyncValue<qint64> &value) {
                // Without a value the count becomes -1 rather than 0, so a list that is still
                // loading is not taken for an empty one.
                count = value.value().value_or(-1);
                badge->setCount(count);
                refreshBanner();
            },
            StateListen::fireImmediately);
    };
    m_subscriptions.push_back(followCount(proxyGroupsCountProvider(profileId), m_groupsCount, m_groupsBadge));
    m_subscriptions.push_back(followCount(customRulesCountProvider(profileId), m_rulesCount, m_rulesBadge));
    m_subscriptions.push_back(container.listen(
        clashConfigProvider(profileId), this,
        [this](const AsyncValue<ClashConfig> &config) {
            CustomConfigFlags flags;
            // A configuration that is reloading leaves both flags false even if it still carries
            // an earlier value, which hides the banner until the reload is done.
            if (config.value() && !config.isLoading()) {
                flags.hasGroups = !config.value()->proxyGroups.isEmpty();
                flags.hasRules = !config.value()->rules.isEmpty();
            }
            m_configHasGroups = flags.hasGroups;
            m_configHasRules = flags.hasRules;
            refreshBanner();
        },
        StateListen::fireImmediately));
}

// Members are destroyed in reverse order of declaration, so the subscriptions go before the counts
// their listeners refer to.
CustomContent::~CustomContent() = default;

bool CustomContent::isBannerShown() const
{
    // Asks for the banner's own hidden flag, not isVisible(), which would also be false whenever
    // the page around it is not on screen.
    return !m_banner->isHidden();
}

void CustomContent::refreshBanner()
{
    m_banner->setVisible(bannerShown(m_groupsCount, m_rulesCount, m_configHasGroups, m_configHasRules));
}

void CustomContent::openProxyGroups()
{
    QWidget *page = m_services.proxyGroupsPage ? m_services.proxyGroupsPage(m_profileId) : nullptr;
    if (!page)
        page = standInPage(AppLocalizations::current().proxyGroup());
    QCoro::connect(BaseNavigator::push(*m_services.container, this, page), this, [](const QVariant &) {});
}

void CustomContent::openRules()
{
    auto *page = new CustomRulesView(m_services, m_profileId);
    QCoro::connect(BaseNavigator::push(*m_services.container, this, page), this, [](const QVariant &) {});
}

// Suspends for the answer, for the configuration and for the write. The widget may be destroyed
// during a wait, so members are used again only after the guard has been checked.
QCoro::Task<> CustomContent::quickFill()
{
    if (!m_services.global)
        co_return;
    QPointer<CustomContent> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto asking = m_services.global->ui().showMessage(texts.tip(), texts.confirmOverwriteTip(), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    // A dismissed dialog gives an empty optional, which differs from true just as a refusal does,
    // so both stop here.
    if (!self || answer != true)
        co_return;
    auto loading = customLoadedConfig(*m_services.container, m_profileId);
    const AsyncValue<ClashConfig> config = co_await std::move(loading);
    // Without a parsed configuration nothing is written and the stored lists stay as they are.
    if (!self || !config.value())
        co_return;
    auto filling = fill(*config.value());
    co_await std::move(filling);
}

// The configuration is taken by value so that the coroutine frame owns it while the write is
// pending.
QCoro::Task<> CustomContent::fill(ClashConfig config)
{
    // Copied into a local because the widget may be gone after the await; from there on no member
    // is read.
    GlobalState *global = m_services.global;
    Database *database = m_services.container->services().database;
    if (!database)
        co_return;
    // Both lists are handed over even when only one was empty: with 0 groups and 5 rules stored,
    // the 5 rules are replaced too. That is why quickFill() asks first.
    auto writing = database->setProfileCustomData(m_profileId, config.proxyGroups, config.rules);
    const DbResult<void> written = co_await std::move(writing);
    // A failed write is only logged; the user sees no message.
    if (!written && global)
        global->log(u"Quick fill failed: "_s + written.error().message, LogLevel::warning);
}

// One fillable list is enough. Counts 0 and 12 with groups in the configuration show the banner;
// counts -1 and 12 do not, as -1 is not 0; counts 0 and 3 do not either when the configuration has
// no groups.
bool CustomContent::bannerShown(qint64 groupsCount, qint64 rulesCount, bool configHasGroups, bool configHasRules)
{
    return (groupsCount == 0 && configHasGroups) || (rulesCount == 0 && configHasRules);
}
