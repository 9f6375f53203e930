/*
 * Lists the stored scripts as radio cards and lets one profile pick at most one of them. The
 * profile id arrives after construction, either from a provider found when the body gets a parent
 * or through a direct bindProfile() call. Binding subscribes to the profile's script id and to the
 * script list, and either change rebuilds the rows from the container's current values. A tap only
 * writes to the stored profile; the rows then follow through the subscription, so no choice is
 * kept in the widget itself.
 */
#include "views/profiles/overwrite/ScriptContent.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/RadioButton.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ui/BaseNavigator.h"
#include "providers/ConnectionState.h"
#include "providers/StoredLists.h"
#include "widgets/CommonCard.h"
#include "widgets/FillWith.h"
#include "widgets/GuardedSlot.h"
#include "widgets/LayoutClear.h"
#include "widgets/ListItem.h"
#include "widgets/ScrollAreas.h"
#include "widgets/SmallBuilders.h"
#include "widgets/SmallControls.h"

using namespace Qt::StringLiterals;

ScriptContent::ScriptContent(ScriptContentServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_rows(new QVBoxLayout)
{
    setObjectName(u"scriptContent"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *column = new QWidget;
    auto *sections = new QVBoxLayout(column);
    sections->setContentsMargins(0, 24, 0, 16);
    sections->setSpacing(0);
    sections->addWidget(new ListHeader(texts.overrideScript()));
    sections->addSpacing(8);
    m_rows->setContentsMargins(16, 0, 16, 0);
    m_rows->setSpacing(0);
    sections->addLayout(m_rows);
    auto *configure = new MoreActionButton(texts.goToConfigureScript(), [this] { openScripts(); });
    configure->setObjectName(u"goToConfigureScriptButton"_s);
    sections->addWidget(configure);
    sections->addStretch(1);

    QScrollArea *scroll = seeThroughScroll(column);
    scroll->setObjectName(u"scriptContentScroll"_s);
    fillWith(this, scroll);
}

ScriptContent::~ScriptContent() = default;

// Looks for a provider only while no profile is bound, so a later move to another parent keeps the
// first profile. The event still goes on to QWidget.
bool ScriptContent::event(QEvent *event)
{
    // The override page places the body inside its ProfileIdProvider.
    if (event->type() == QEvent::ParentChange && !m_profileId) {
        if (ProfileIdProvider *provider = ProfileIdProvider::of(this))
            bindProfile(provider->profileId());
    }
    return QWidget::event(event);
}

void ScriptContent::bindProfile(ProfileId profileId)
{
    if (m_profileId == profileId)
        return;
    m_profileId = profileId;
    // The previous profile's subscriptions go first, so the vector holds just those of the profile
    // bound now.
    m_subscriptions.clear();
    StateContainer &container = *m_services.container;
    // Only the script id is selected from the profile, as nothing else in it affects the rows. A
    // missing profile counts as one without a script.
    m_subscriptions.push_back(container.listenSelected(
        profileProvider(OptionalProfileId(profileId)),
        [](const std::optional<Profile> &profile) { return profile ? profile->scriptId : std::optional<ScriptId>(); },
        this, [this](const std::optional<ScriptId> &) { rebuild(); }));
    m_subscriptions.push_back(
        container.listen(scriptsProvider, this, [this](const AsyncValue<SharedList<Script>> &) { rebuild(); }));
    // Neither subscription asks to fire immediately, so the first rows have to be built here.
    rebuild();
}

void ScriptContent::choose(ScriptId id)
{
    if (!m_profileId)
        return;
    m_services.container->notifier(profilesProvider).updateProfile(*m_profileId, [id](const Profile &profile) {
        Profile next = profile;
        // Choosing the stored script again clears it: with 7 stored, choosing 7 leaves none, while
        // choosing 9 stores 9.
        next.scriptId = profile.scriptId == id ? std::nullopt : std::optional<ScriptId>(id);
        return next;
    });
}

void ScriptContent::openScripts()
{
    // Without a page factory the button does nothing.
    if (!m_services.scriptsPage)
        return;
    QCoro::connect(
        BaseNavigator::push(*m_services.container, this, m_services.scriptsPage()), this, [](const QVariant &) {});
}

void ScriptContent::rebuild()
{
    // Clearing comes before the id check, so an unbound body ends up with no rows.
    clearLayoutLater(m_rows);
    if (!m_profileId)
        return;
    StateContainer &container = *m_services.container;
    const std::optional<Profile> profile = container.read(profileProvider(OptionalProfileId(*m_profileId)));
    // A plain value: comparing optionals here trips g++'s uninitialised warning.
    const qint64 chosen = profile && profile->scriptId ? profile->scriptId->value() : -1;
    // While the scripts have no value yet the list is empty; the subscription rebuilds the rows
    // once they arrive.
    const SharedList<Script> scripts = container.read(scriptsProvider).value().value_or(SharedList<Script>());
    for (const Script &script : scripts) {
        const ScriptId id = script.id;
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(14, 4, 14, 4);
        row->setSpacing(4);
        auto *radio = new material::RadioButton;
        radio->setObjectName(u"scriptRadio_"_s + QString::number(id.value()));
        // Toggled off by a second tap, which a plain exclusive radio refuses.
        radio->setAutoExclusive(false);
        // With no script chosen the value compared is -1, so every radio stays off as long as no
        // script has that id.
        radio->setChecked(chosen == id.value());
        // The toolkit's radio draws its circle inside its own tap target.
        radio->setFixedSize(radio->sizeHint());
        // The radio and the card around it both lead to choose(). The clicked signal is not
        // emitted by setChecked(), so filling in the state above stores nothing.
        connect(radio, &QAbstractButton::clicked, this, guardedSlot(this, &ScriptContent::choose, id));
        row->addWidget(radio);
        auto *label = new material::TextLabel(script.label, material::TextStyle::bodyLarge);
        label->setObjectName(u"scriptLabel"_s);
        label->setMinimumWidth(0);
        row->addWidget(label, 1);
        CommonCardOptions options;
        options.type = CommonCardType::filled;
        options.radius = 18;
        options.onPressed = guardedSlot(this, &ScriptContent::choose, id);
        auto *card = new CommonCard(content, options);
        card->setObjectName(u"scriptCard_"_s + QString::number(id.value()));
        auto *margin = new QWidget;
        auto *marginLayout = new QVBoxLayout(margin);
        // With no spacing in the rows' layout, 4 below one card and 4 above the next leave a gap
        // of 8.
        marginLayout->setContentsMargins(0, 4, 0, 4);
        marginLayout->addWidget(card);
        m_rows->addWidget(margin);
    }
}
