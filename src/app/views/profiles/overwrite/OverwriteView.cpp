/*
 * Builds the page where a profile's override mode is chosen and edited: a row of mode cards, the
 * chosen mode's description, and below them that mode's editor. Pressing a card writes the mode
 * into the stored profile; the page redraws when its subscription reports the new mode, so the
 * state container stays the single source of what is shown. The standard mode edits the profile's
 * added rules here and opens a second page that switches global rules on or off for this profile.
 * Going back, being put away with the page stack and being destroyed all end in leave(), which
 * applies the changes once per departure.
 */
#include "views/profiles/overwrite/OverwriteView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

#include "actions/GlobalState.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/IconView.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ui/BaseNavigator.h"
#include "navigation/PageStack.h"
#include "providers/ConnectionState.h"
#include "providers/OverrideEditorState.h"
#include "providers/RuntimeState.h"
#include "providers/StoredLists.h"
#include "views/overwrite/RuleListView.h"
#include "views/overwrite/RuleSelectionHeader.h"
#include "widgets/AskingPopScope.h"
#include "widgets/CommonCard.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/LayoutClear.h"
#include "widgets/ListItem.h"
#include "widgets/NextTurnOnce.h"
#include "widgets/NullStatus.h"
#include "widgets/ScrollAreas.h"
#include "widgets/SmallBuilders.h"
#include "widgets/SmallButton.h"
#include "widgets/SmallControls.h"
#include "widgets/StandInPage.h"

using namespace Qt::StringLiterals;

namespace
{

    // One choosable mode: the stored value together with what its card and the description line
    // show.
    struct OverwriteMode
    {
        OverwriteType type;
        material::Icon icon;
        QString label;
        QString desc;
    };

    // The order matters beyond display: the constructor creates the cards in this order and
    // showMode() matches them by index, so both must go through this function. The texts are read
    // at the call, in the language current then.
    QList<OverwriteMode> overwriteModes()
    {
        const AppLocalizations texts = AppLocalizations::current();
        return {
            { OverwriteType::standard, material::Icon::tune, texts.standard(), texts.standardModeDesc() },
            { OverwriteType::script, material::Icon::code, texts.script(), texts.scriptModeDesc() },
            { OverwriteType::custom, material::Icon::dashboard, texts.overwriteTypeCustom(),
                texts.overwriteTypeCustomDesc() },
        };
    }
}

// The standard mode's editor. The list displays what profileAddedRulesProvider reports for this
// profile, while the selection header works on the same provider's notifier, so an edit comes back
// to the list through the subscription rather than by touching the list directly.
StandardContent::StandardContent(OverwriteViewServices services, ProfileId profileId, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_profileId(profileId)
    , m_list(new RuleListView(RuleListView::Kind::item))
    , m_headerActions(new QHBoxLayout)
{
    setObjectName(u"standardContent"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 16);
    column->setSpacing(0);

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new ListHeader(texts.addedRules()), 1);
    m_headerActions->setContentsMargins(0, 0, 16, 0);
    m_headerActions->setSpacing(8);
    headerRow->addLayout(m_headerActions);
    column->addWidget(header);
    column->addSpacing(8);

    m_list->setObjectName(u"addedRulesList"_s);
    m_list->setAllowMatchTarget(true);
    m_list->setReorderable(true);
    column->addWidget(m_list, 1);
    column->addSpacing(16);
    auto *more = new MoreActionButton(texts.controlGlobalAddedRules(), [this] { openGlobalRules(); });
    more->setObjectName(u"controlGlobalAddedRulesButton"_s);
    column->addWidget(more);

    // Runs on a later user action, when m_selection, which openRuleDialog() needs, has been set
    // further down.
    m_list->onEdit = [this](const Rule &rule) { QCoro::connect(openRuleDialog(rule), this, [] {}); };

    StateContainer &container = *m_services.container;
    m_subscriptions.push_back(container.listen(
        profileAddedRulesProvider(m_profileId), this,
        [this](const AsyncValue<SharedList<Rule>> &rules) {
            // A state without a value shows as an empty list.
            m_list->setRules(rules.value().value_or(SharedList<Rule>()));
        },
        StateListen::fireImmediately));
    // The notifier is looked up from the container at each use instead of being kept, and the
    // lambda holds its own copy of the profile id.
    m_selection = new RuleSelectionHeader(
        m_list, m_services.container, m_services.global,
        [profileId](StateContainer &state) -> RuleListNotifier & {
            return state.notifier(profileAddedRulesProvider(profileId));
        },
        u"Rule"_s, this);
    // An empty optional opens the dialog for a new rule; onEdit above passes the rule to change.
    // Both hooks are set before start(), so they are in place for whatever it triggers.
    m_selection->onAdd = [this] { QCoro::connect(openRuleDialog({}), this, [] {}); };
    m_selection->placeActions = [this](const QList<QWidget *> &actions) { placeHeaderActions(actions); };
    m_selection->start();
}

StandardContent::~StandardContent() = default;

// Hands over to the selection header's dialog and adds the service's source of ids, which a new
// rule needs. Used for adding and editing alike.
QCoro::Task<> StandardContent::openRuleDialog(std::optional<Rule> rule)
{
    return m_selection->openRuleDialog(std::move(rule), m_services.newId);
}

void StandardContent::openGlobalRules()
{
    auto *page = new BaseScaffold(AppLocalizations::current().editGlobalRules(),
        new EditGlobalAddedRulesView(*m_services.container, m_profileId));
    page->setObjectName(u"editGlobalRulesPage"_s);
    QCoro::connect(BaseNavigator::push(*m_services.container, this, page), this, [](const QVariant &) {});
}

// Swaps the header row's actions for the given set; an empty list leaves the row without actions.
void StandardContent::placeHeaderActions(const QList<QWidget *> &actions)
{
    clearLayoutLater(m_headerActions);
    for (QWidget *action : actions)
        m_headerActions->addWidget(action);
}

// Lists the global rules with a switch for this profile. What is stored is the set of rules
// switched off, so a rule missing from it counts as on: with global rules 1, 2 and 3 and the
// stored id 2, rules 1 and 3 are on. A newly added global rule is therefore on here until someone
// switches it off.
EditGlobalAddedRulesView::EditGlobalAddedRulesView(StateContainer &container, ProfileId profileId, QWidget *parent)
    : QWidget(parent)
    , m_list(new RuleListView(RuleListView::Kind::status))
{
    setObjectName(u"editGlobalAddedRulesView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 16);
    m_list->setObjectName(u"globalRulesStatusList"_s);
    m_empty = new NullStatus(texts.nullTip(texts.rule()), new EmptyIllustration(EmptyIllustration::Kind::rule));
    m_empty->setObjectName(u"globalRulesEmpty"_s);
    column->addWidget(m_list, 1);
    column->addWidget(m_empty, 1);

    // The callback holds a guarded pointer, so a switch flipped after the container is gone is
    // ignored instead of reaching a dead object.
    QPointer<StateContainer> state(&container);
    m_list->onStatusChanged = [state, profileId](const Rule &rule, bool on) {
        if (!state)
            return;
        // Turning a rule on removes its id from the disabled set and turning it off adds it; the
        // rule itself is not changed, so other profiles keep their own choice.
        ProfileDisabledRuleIds &disabled = state->notifier(profileDisabledRuleIdsProvider(profileId));
        if (on)
            disabled.del(rule.id);
        else
            disabled.put(rule.id);
    };
    m_subscriptions.push_back(container.listen(
        globalRulesProvider, this,
        [this](const AsyncValue<SharedList<Rule>> &rules) {
            const SharedList<Rule> list = rules.value().value_or(SharedList<Rule>());
            m_list->setRules(list);
            // The list and the empty notice share the same place, so exactly one of them is made
            // visible. No value yet counts as empty.
            m_list->setVisible(!list.isEmpty());
            m_empty->setVisible(list.isEmpty());
        },
        StateListen::fireImmediately));
    m_subscriptions.push_back(container.listen(
        profileDisabledRuleIdsProvider(profileId), this,
        [this](const AsyncValue<SharedList<RuleId>> &ids) {
            // No value yet means that no rule is shown as disabled.
            const SharedList<RuleId> list = ids.value().value_or(SharedList<RuleId>());
            m_list->setDisabledIds(QSet<RuleId>(list.begin(), list.end()));
        },
        StateListen::fireImmediately));
}

// Builds the whole page before subscribing to the mode: that subscription fires at once and runs
// showMode(), which needs the cards, the description label and the content layout to exist.
OverwriteView::OverwriteView(OverwriteViewServices services, ProfileId profileId, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_profileId(profileId)
    , m_scaffold(new CommonScaffold)
    , m_modeDesc(new material::TextLabel(QString(), material::TextStyle::bodySmall))
    , m_contentHost(new QVBoxLayout)
    , m_checkPutAway(new NextTurnOnce([this] { leaveIfPutAway(); }, this))
{
    setObjectName(u"overwriteView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    // Back requests are put to handleBack(), whose answer decides whether the page may close.
    auto *pop = askingPopScope(this, &OverwriteView::handleBack, new ProfileIdProvider(profileId, m_scaffold));
    pop->setObjectName(u"overwritePopScope"_s);
    fillWith(this, pop);

    m_scaffold->setTitle(texts.override());
    auto *previewButton = smallButton(texts.preview(), material::ButtonVariant::filled, u"overridePreviewButton"_s);
    connect(previewButton, &QAbstractButton::clicked, this, &OverwriteView::preview);
    m_scaffold->setActions({ previewButton });

    auto *body = new QWidget;
    body->setObjectName(u"overwriteBody"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ListHeader(texts.overrideMode()));

    auto *cardsHost = new QWidget;
    auto *cards = new QHBoxLayout(cardsHost);
    cards->setContentsMargins(16, 0, 16, 0);
    cards->setSpacing(16);
    for (const OverwriteMode &mode : overwriteModes()) {
        auto *content = new QWidget;
        auto *contentRow = new QHBoxLayout(content);
        contentRow->setContentsMargins(0, 0, 0, 0);
        contentRow->setSpacing(8);
        auto *icon = new material::IconView(mode.icon, 20);
        contentRow->addWidget(icon);
        contentRow->addWidget(new material::TextLabel(mode.label, material::TextStyle::labelLarge));
        CommonCardOptions options;
        options.type = CommonCardType::plain;
        options.padding = QMarginsF(16, 12, 16, 12);
        // Copied because the press comes long after the loop, when the list that mode refers to is
        // gone.
        const OverwriteType type = mode.type;
        options.onPressed = [this, type] { chooseMode(type); };
        auto *card = new CommonCard(content, options);
        card->setObjectName(u"overrideModeCard_"_s + enumName(type));
        cards->addWidget(card);
        m_modeCards.append(card);
    }
    cards->addStretch(1);
    QScrollArea *cardsScroll = seeThroughScroll(cardsHost);
    cardsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A fixed height keeps the scroll area from taking space meant for the editor below. It is the
    // cards' own height plus 4 pixels, so a hint of 44 gives 48.
    cardsScroll->setFixedHeight(cardsHost->sizeHint().height() + 4);
    column->addWidget(cardsScroll);
    column->addSpacing(12);
    m_modeDesc->setObjectName(u"overrideModeDesc"_s);
    m_modeDesc->setWordWrap(true);
    m_modeDesc->setContentsMargins(16, 0, 16, 0);
    auto *descOpacity = new QGraphicsOpacityEffect(m_modeDesc);
    descOpacity->setOpacity(0.8);
    m_modeDesc->setGraphicsEffect(descOpacity);
    column->addWidget(m_modeDesc);
    m_contentHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentHost, 1);
    m_scaffold->setBody(body);

    StateContainer &container = *m_services.container;
    m_subscriptions.push_back(container.listen(
        overwriteTypeProvider(OptionalProfileId(profileId)), this, [this](OverwriteType mode) { showMode(mode); },
        StateListen::fireImmediately));
    // The custom editors find the profile's configuration already parsed.
    m_configKeepAlive = container.listen(clashConfigProvider(profileId), this, [](const AsyncValue<ClashConfig> &) {});
}

OverwriteView::~OverwriteView()
{
    // Gone without a back gesture (the side bar, a pop to the first page):
    // what changed here still reaches the core.
    leave();
}

// Brings cards, description and editor in line with the mode. Called by the mode subscription, at
// construction and on later changes.
void OverwriteView::showMode(OverwriteType mode)
{
    // m_modeShown lets the first call through even if the mode equals m_shownMode's initial value.
    // Later repeats of the same mode stop here, so the editor and its unsaved state, such as a
    // selection, survive.
    if (m_modeShown && mode == m_shownMode)
        return;
    m_modeShown = true;
    m_shownMode = mode;
    const QList<OverwriteMode> modes = overwriteModes();
    for (qsizetype i = 0; i < modes.size() && i < m_modeCards.size(); ++i) {
        static_cast<CommonCard *>(m_modeCards[i])->setSelected(modes[i].type == mode);
        if (modes[i].type == mode)
            m_modeDesc->setText(modes[i].desc);
    }
    // Hidden at once so that old and new editor are not seen together; the deletion waits for the
    // event loop, as the old one may still be handling an event.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    QWidget *content = nullptr;
    switch (mode) {
    case OverwriteType::standard:
        m_standard = new StandardContent(m_services, m_profileId);
        content = m_standard;
        break;
    case OverwriteType::script:
        content = m_services.scriptContent ? m_services.scriptContent() : nullptr;
        break;
    case OverwriteType::custom:
        content = m_services.customContent ? m_services.customContent(m_profileId) : nullptr;
        break;
    }
    // A missing hook, or one that returns null, gets an empty placeholder, so m_content is set for
    // each mode.
    if (!content) {
        content = new QWidget;
        content->setObjectName(u"pendingModeContent"_s);
    }
    m_content = content;
    m_contentHost->addWidget(content, 1);
}

// Stores the mode in a changed copy of the profile and leaves the display alone; showMode()
// follows from the subscription.
void OverwriteView::chooseMode(OverwriteType mode)
{
    m_services.container->notifier(profilesProvider).updateProfile(m_profileId, [mode](const Profile &profile) {
        Profile next = profile;
        next.overwriteType = mode;
        return next;
    });
}

void OverwriteView::preview()
{
    // Read at the press, so the preview gets the profile as it is now; if it no longer exists,
    // nothing opens.
    const std::optional<Profile> profile = m_services.container->read(profileProvider(OptionalProfileId(m_profileId)));
    if (!profile)
        return;
    QWidget *page = m_services.previewPage ? m_services.previewPage(*profile) : nullptr;
    if (!page)
        page = standInPage(AppLocalizations::current().preview());
    QCoro::connect(BaseNavigator::push(*m_services.container, this, page), this, [](const QVariant &) {});
}

// Answers whether the page may close. With two rules selected, the first back clears the selection
// and answers false; the second finds it empty, applies the changes and answers true.
QCoro::Task<bool> OverwriteView::handleBack()
{
    // The mode is tested before m_standard because showMode() does not reset that pointer when
    // another editor takes over.
    if (!m_left && m_shownMode == OverwriteType::standard && m_standard
        && !m_standard->ruleSelection()->selection().isEmpty()) {
        m_standard->ruleSelection()->setSelection({});
        co_return false;
    }
    leave();
    co_return true;
}

void OverwriteView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The enclosing page stack is looked up on show, since the view has no place in it while being
    // constructed. If none is found, the next show tries again; once found, the filter is
    // installed a single time.
    if (!m_navigator) {
        m_navigator = material::PageStack::of(this);
        if (m_navigator)
            m_navigator->installEventFilter(this);
    }
}

// Watches the page stack, not this view. A spontaneous hide comes from the window system, such as
// minimizing, and does not count as leaving. The event is passed on in either case.
bool OverwriteView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_navigator) {
        // Whether the window is going too is known once the hide is over.
        if (event->type() == QEvent::Hide && !event->spontaneous())
            m_checkPutAway->request();
        // Back in view: closing it later applies again.
        if (event->type() == QEvent::Show && std::exchange(m_putAway, false))
            m_left = false;
    }
    return QWidget::eventFilter(watched, event);
}

// Runs a turn after the stack was hidden and treats the page as left if the stack is still hidden
// while its window is showing.
void OverwriteView::leaveIfPutAway()
{
    if (m_left || !m_navigator || m_navigator->isVisible())
        return;
    const QWidget *shell = window();
    // With the window itself hidden or minimized the user has not moved away from the page, so
    // nothing is applied.
    if (!shell->isVisible() || shell->isMinimized())
        return;
    leave();
    // Records that m_left came from putting the stack away, so the next show may reset it; a
    // departure through back stays final.
    m_putAway = true;
}

// Applies what was changed, once per departure: m_left turns repeats into no-ops, for example when
// the destructor follows a confirmed back. The rules are reapplied first, and just for the
// standard mode; the profile is applied in each mode. Either hook may be empty.
void OverwriteView::leave()
{
    if (std::exchange(m_left, true))
        return;
    if (m_shownMode == OverwriteType::standard && m_services.reapplyRulesSoon)
        m_services.reapplyRulesSoon();
    if (m_services.autoApplyProfile)
        m_services.autoApplyProfile();
}
