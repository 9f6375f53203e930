/*
 * Builds the body of the quick settings sheet: two connection mode tiles, a list of extra rules,
 * and the dialog that adds a rule. What is drawn comes from the state container: listeners set up
 * in the body's constructor call renderModes or renderRules, which read the state afresh and build
 * new widgets. Clicks go the other way, to the setup action or the rules notifier, and leave the
 * widgets as they are until the state reports a change. A rule change is stored first, then the
 * setup action is told to reapply the rules. The form checks and holds the input, while addRule
 * makes the rule from it.
 */
#include "views/detection/MelvoraQuickSettings.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoroTask>

#include "actions/SetupAction.h"
#include "common/Snowflake.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/IconView.h"
#include "controls/Switch.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraConnPrefs.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "providers/ViewState.h"
#include "theme/Colors.h"
#include "theme/Theme.h"
#include "views/dashboard/DashboardUi.h"
#include "views/detection/DetectionLayouts.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonDialog.h"
#include "widgets/FillWith.h"
#include "widgets/ScrollColumn.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    // Plain text format keeps characters such as "<" in a caller's string from being read as
    // markup. The label has no parent yet; the layout it is added to gives it one.
    QLabel *text(const QString &shown, qreal pixelSize, int weight = QFont::Normal, qreal opacity = 1.0)
    {
        auto *label = new QLabel(shown);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(qRound(pixelSize));
        font.setWeight(QFont::Weight(weight));
        label->setFont(font);
        // At full opacity no style sheet is set, so the label keeps following its palette. Below
        // 1.0 the palette's colour is read once and fixed with the new alpha, so 0.7 gives the
        // same text colour at 70 percent.
        if (opacity < 1.0) {
            QColor color = label->palette().color(QPalette::WindowText);
            color.setAlphaF(opacity);
            label->setStyleSheet(u"color: "_s + material::styleSheetColor(color) + u";"_s);
        }
        return label;
    }

    // Row numbers of the form's type combo are indexes into this list. It is built once and kept,
    // so the row picked in the form still means the same action when submit and addRule look it
    // up.
    const QList<RuleAction> &types()
    {
        static const QList<RuleAction> offered = quickRuleActions();
        return offered;
    }

    /// One switch tile: icon, title, description, an optional notice and
    /// the switch. Tapping anywhere on it asks for the opposite value; the
    /// setup action decides and the state redraws it.
    class ConnModeTile final : public QFrame
    {
    public:
        // A tile is drawn for one value of `on` and has no way to change it later. renderModes
        // shows a new value by making a new tile.
        ConnModeTile(const QString &name, bool on, material::Icon glyph, const QString &title,
            const QString &description, const QString &notice, std::function<void(bool)> change)
            : m_on(on)
            , m_change(std::move(change))
        {
            setObjectName(name);
            setCursor(Qt::PointingHandCursor);
            const material::Theme &theme = material::Theme::instance();
            const material::ColorScheme &scheme = theme.scheme();
            const QColor back = on ? material::withOpacity(scheme.primaryContainer, 0.5)
                                   : material::withOpacity(scheme.surfaceContainerHighest, 0.7);
            // The selector names this one frame, so the background and radius do not spread to the
            // labels inside, which are QFrames too.
            setStyleSheet(u"QFrame#"_s + name + u" { background: "_s + material::styleSheetColor(back)
                + u"; border-radius: 12px; }"_s);
            auto *row = new QHBoxLayout(this);
            row->setContentsMargins(14, 12, 12, 12);
            row->setSpacing(12);
            auto *icon = new material::IconView(glyph, 22);
            icon->setObjectName(name + u"Icon"_s);
            icon->setColorRole(on ? &material::ColorScheme::primary : &material::ColorScheme::onSurfaceVariant);
            row->addWidget(icon, 0, Qt::AlignTop);
            auto *column = new QVBoxLayout;
            column->setSpacing(2);
            column->addWidget(text(title, 14, QFont::DemiBold));
            column->addWidget(text(description, 12, QFont::Normal, 0.7));
            // An empty notice adds neither label nor spacing.
            if (!notice.isEmpty()) {
                auto *warning = text(notice, 12, QFont::Medium);
                warning->setObjectName(name + u"Notice"_s);
                // The bright amber is for dark backgrounds; light ones need its deep shade to stay readable.
                warning->setStyleSheet(u"color: "_s
                    + material::styleSheetColor(
                        QColor::fromRgba(theme.isDark() ? DashboardColors::warning : DashboardColors::warningOnLight))
                    + u";"_s);
                column->addSpacing(4);
                column->addWidget(warning);
            }
            row->addLayout(column, 1);
            auto *toggle = new material::Switch;
            toggle->setObjectName(name + u"Switch"_s);
            toggle->setChecked(on);
            // The button has already flipped itself when clicked arrives, so it is first put back
            // to the value in force. With m_on false, the click checks the switch, this unchecks
            // it, and m_change(true) asks for the change. setChecked does not emit clicked, so
            // this cannot loop. Keep the request last: the state change it leads to can make
            // renderModes replace this tile.
            QObject::connect(toggle, &QAbstractButton::clicked, this, [this, toggle] {
                toggle->setChecked(m_on);
                m_change(!m_on);
            });
            row->addWidget(toggle, 0, Qt::AlignVCenter);
        }

    protected:
        // Accepting the left press makes the tile receive the matching release; QFrame's default
        // would pass the press on to the parent. A press on the switch is taken by the switch
        // itself, so one click does not ask twice.
        void mousePressEvent(QMouseEvent *event) override
        {
            if (event->button() == Qt::LeftButton)
                event->accept();
            else
                QFrame::mousePressEvent(event);
        }
        void mouseReleaseEvent(QMouseEvent *event) override
        {
            // Letting go outside the tile cancels the click, as with a normal button. The position
            // is relative to the tile, hence the test against rect().
            if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
                QFrame::mouseReleaseEvent(event);
                return;
            }
            event->accept();
            m_change(!m_on);
        }

    private:
        // The value shown, fixed for the tile's life; requests are its opposite.
        bool m_on;
        // Receives the wanted value, not the current one.
        std::function<void(bool)> m_change;
    };
}

// The input widgets are created without a parent and get this form as theirs when the column takes
// them in.
MelvoraQuickRuleForm::MelvoraQuickRuleForm(QStringList targets, QWidget *parent)
    : QWidget(parent)
    , m_type(new QComboBox)
    , m_text(new QLineEdit)
    , m_targets(new QComboBox)
    , m_error(new QLabel)
{
    setObjectName(u"quickRuleForm"_s);
    const AppLocalizations texts = AppLocalizations::current();
    setFixedWidth(contentWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(text(texts.mvRuleMatchLabel(), 12));
    m_type->setObjectName(u"ruleTypeCombo"_s);
    for (const RuleAction type : types())
        m_type->addItem(quickRuleActionLabel(type, texts));
    column->addWidget(m_type);
    column->addSpacing(12);
    column->addWidget(text(texts.mvRuleContentLabel(), 12));
    m_text->setObjectName(u"ruleContentField"_s);
    column->addWidget(m_text);
    column->addSpacing(12);
    column->addWidget(text(texts.mvRuleTargetLabel(), 12));
    m_targets->setObjectName(u"ruleTargetCombo"_s);
    // The blank row must go in first: a combo box selects the first item it is given, so the form
    // opens with no target chosen and submit refuses it until one is picked.
    m_targets->addItem(QString(), QString());
    // The translated label is for display; the raw target travels as item data. submit reads the
    // data, so display text does not end up in a rule.
    for (const QString &target : std::as_const(targets))
        m_targets->addItem(quickRuleTargetLabel(target, texts), target);
    column->addWidget(m_targets);
    m_error->setObjectName(u"ruleErrorLabel"_s);
    m_error->setStyleSheet(
        u"color: "_s + material::styleSheetColor(QColor::fromRgb(material::Theme::instance().scheme().error)) + u";"_s);
    m_error->setVisible(false);
    column->addWidget(m_error);

    // Reads the selected type on each call. A row outside the list, such as -1 for no selection,
    // counts as DOMAIN_SUFFIX, the same fallback submit and addRule use. Types other than keyword
    // and IP range share the domain hint.
    const auto hint = [this] {
        const AppLocalizations t = AppLocalizations::current();
        const RuleAction type = types().value(m_type->currentIndex(), RuleAction::DOMAIN_SUFFIX);
        m_text->setPlaceholderText(type == RuleAction::DOMAIN_KEYWORD ? t.mvRuleHintKeyword()
                : type == RuleAction::IP_CIDR                         ? t.mvRuleHintIp()
                                                                      : t.mvRuleHintDomain());
    };
    // The combo was filled before its signal is connected below, so the first hint has to be set
    // by hand.
    hint();
    const auto clearError = [this] { m_error->setVisible(false); };
    // An error about the content may no longer hold under another type, so it goes as soon as the
    // type changes.
    connect(m_type, &QComboBox::currentIndexChanged, this, [hint, clearError] {
        hint();
        clearError();
    });
    // textEdited reports the user's typing, not text set from code.
    connect(m_text, &QLineEdit::textEdited, this, clearError);
    // Enter in the content field saves, as the Save button does.
    connect(m_text, &QLineEdit::returnPressed, this, &MelvoraQuickRuleForm::saveRequested);
    connect(m_targets, &QComboBox::currentIndexChanged, this, clearError);
}

// An index into types(), which addRule turns back into the action.
int MelvoraQuickRuleForm::typeIndex() const
{
    return m_type->currentIndex();
}

// The content is checked before the target, so with both wrong the content error shows first and
// the target error follows on the next try.
bool MelvoraQuickRuleForm::submit()
{
    const AppLocalizations texts = AppLocalizations::current();
    // The normalized form is what gets saved, not the text as typed. An empty optional means the
    // content does not fit the chosen type.
    const std::optional<QString> content
        = normalizeQuickRuleContent(types().value(m_type->currentIndex(), RuleAction::DOMAIN_SUFFIX), m_text->text());
    if (!content) {
        m_error->setText(texts.mvRuleInvalidContent());
        m_error->setVisible(true);
        return false;
    }
    const QString target = m_targets->currentData().toString();
    if (target.isEmpty()) {
        m_error->setText(texts.mvRuleNoTarget());
        m_error->setVisible(true);
        return false;
    }
    // Both results are written together, after both checks, so a refused attempt leaves no
    // half-updated pair behind.
    m_content = *content;
    m_target = target;
    return true;
}

// The two holder widgets are placed once and stay in the column. Redraws replace what is inside
// them, so the headings and the add button around them are not rebuilt.
MelvoraQuickSettingsBody::MelvoraQuickSettingsBody(MelvoraQuickSettings::Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_deps(dependencies)
    , m_modes(new QWidget)
    , m_rules(new QWidget)
{
    setObjectName(u"quickSettingsBody"_s);
    const AppLocalizations texts = AppLocalizations::current();
    // One scrolling column: long texts make it taller, never squeeze the tiles.
    const ScrollColumn list = scrollColumn(QMargins(16, 8, 16, 16));
    QVBoxLayout *column = list.column;
    column->addWidget(text(texts.mvConnModeTitle(), 15, QFont::Bold));
    column->addSpacing(8);
    column->addWidget(m_modes);
    column->addSpacing(20);
    column->addWidget(text(texts.mvExtraRulesTitle(), 15, QFont::Bold));
    column->addWidget(text(texts.mvExtraRulesDesc(), 12, QFont::Normal, 0.7));
    column->addWidget(m_rules);
    column->addSpacing(4);
    auto *add = new material::Button(texts.addRule(), material::ButtonVariant::tonal);
    add->setObjectName(u"addQuickRuleButton"_s);
    add->setLeadingIcon(material::Icon::add);
    connect(add, &QAbstractButton::clicked, this, [this] { addRule(); });
    column->addWidget(add, 0, Qt::AlignLeft);
    column->addSpacing(16);
    column->addWidget(text(texts.mvQuickSettingsTip(), 12, QFont::Normal, 0.6));
    column->addStretch(1);
    fillWith(this, list.scroll);

    StateContainer &container = *m_deps.container;
    // The new value is ignored on purpose of the signature: renderModes needs four states
    // together, so a change in one of them makes it read them all again.
    const auto redrawModes = [this](const auto &) { renderModes(); };
    auto tun = container.listen(patchClashConfigProvider, this, redrawModes);
    auto proxy = container.listen(networkSettingProvider, this, redrawModes);
    auto run = container.listen(runTimeProvider, this, redrawModes);
    auto real = container.listen(realTunEnableProvider, this, redrawModes);
    auto rules = container.listen(globalRulesProvider, this, [this](const auto &) { renderRules(); });
    // std::function needs a copyable callable. Sharing the vector through a pointer lets the
    // cleanup lambda below be copied without copying the subscriptions.
    auto subscriptions = std::make_shared<std::vector<StateSubscription>>();
    subscriptions->push_back(std::move(tun));
    subscriptions->push_back(std::move(proxy));
    subscriptions->push_back(std::move(run));
    subscriptions->push_back(std::move(real));
    subscriptions->push_back(std::move(rules));
    m_unsubscribe.push_back([subscriptions] { subscriptions->clear(); });
    // The first drawing reads the container directly and does not depend on a change being
    // reported.
    renderModes();
    renderRules();
}

// Runs before the base class deletes the child widgets, so the subscriptions are dropped while
// m_modes and m_rules still exist.
MelvoraQuickSettingsBody::~MelvoraQuickSettingsBody()
{
    for (const auto &unsubscribe : m_unsubscribe)
        unsubscribe();
}

// While connected, the enhanced tile shows whether TUN really carries the traffic; otherwise it
// shows the setting. With TUN wanted but not carrying, a connected tile is off with the fallback
// notice, and a tap asks for it again. The same setting while disconnected shows on, without the
// notice. The system proxy tile follows its setting in both cases.
void MelvoraQuickSettingsBody::renderModes()
{
    const AppLocalizations texts = AppLocalizations::current();
    StateContainer &container = *m_deps.container;
    const bool tunWanted = container.read(patchClashConfigProvider).tun.enable;
    const bool proxyWanted = container.read(networkSettingProvider).systemProxy;
    // A run time is present while connected, so its mere existence is the test.
    const bool isConnected = container.read(runTimeProvider).has_value();
    const bool tunCarries = container.read(realTunEnableProvider);
    const bool enhanced = isConnected ? tunCarries : tunWanted;
    auto *layout = freshLayout<QVBoxLayout>(m_modes);
    layout->setSpacing(8);
    // The lambdas copy this pointer instead of capturing the body. Their results are dropped, as
    // the tiles learn the outcome from the listened states.
    SetupAction *setup = m_deps.setup;
    layout->addWidget(new ConnModeTile(u"enhancedModeTile"_s, enhanced, material::Icon::vpnLock,
        texts.mvConnModeEnhancedRec(), texts.mvConnModeEnhancedDesc(),
        isConnected && tunWanted && !tunCarries ? texts.mvConnModeFellBack() : QString(),
        [setup](bool on) { (void)setup->setEnhancedByUser(on); }));
    layout->addWidget(
        new ConnModeTile(u"systemProxyTile"_s, proxyWanted, material::Icon::language, texts.mvConnModeCompat(),
            texts.mvConnModeCompatDesc(), QString(), [setup](bool on) { (void)setup->setSystemProxyByUser(on); }));
}

void MelvoraQuickSettingsBody::renderRules()
{
    const AppLocalizations texts = AppLocalizations::current();
    const auto value = m_deps.container->read(globalRulesProvider);
    // With no list available the rules count as empty, so the empty label is shown instead of
    // cards.
    const QList<Rule> rules = value.value() ? **value.value() : QList<Rule>();
    auto *layout = freshLayout<QVBoxLayout>(m_rules);
    layout->setSpacing(6);
    if (rules.isEmpty()) {
        auto *empty = text(texts.mvExtraRulesEmpty(), 12, QFont::Normal, 0.6);
        empty->setObjectName(u"extraRulesEmptyLabel"_s);
        layout->addWidget(empty);
        return;
    }
    for (const Rule &rule : rules) {
        auto *card = new QFrame;
        card->setObjectName(u"quickRuleCard"_s);
        card->setStyleSheet(u"QFrame#quickRuleCard { background: rgba(127,127,127,0.10); border-radius: 10px; }"_s);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 6, 6, 6);
        auto *column = new QVBoxLayout;
        // One line each, ending in an ellipsis when too long.
        auto *title = new TooltipText(
            rule.content.value_or(rule.ruleProvider.value_or(QString())), material::TextStyle::titleSmall);
        title->setObjectName(u"quickRuleTitleText"_s);
        column->addWidget(title);
        auto *subtitle = new TooltipText(
            quickRuleActionLabel(rule.ruleAction, texts) + u" → "_s + quickRuleTargetLabel(rule.ruleTarget, texts),
            material::TextStyle::bodySmall);
        subtitle->setColorRole(&material::ColorScheme::onSurfaceVariant);
        column->addWidget(subtitle);
        row->addLayout(column, 1);
        auto *remove = new material::IconButton(material::Icon::delete_);
        remove->setObjectName(u"deleteQuickRuleButton"_s);
        remove->setToolTip(texts.delete_());
        // The button's handler outlives this loop and the local list, so it keeps its own copy of
        // the id.
        const RuleId id = rule.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] {
            // Removal comes before the reapply request, so the reapplied rules lack this one. The
            // card itself goes when the globalRulesProvider listener redraws the list.
            m_deps.container->notifier(globalRulesProvider).delAll({ id });
            m_deps.setup->reapplyRulesSoon();
        });
        row->addWidget(remove);
        layout->addWidget(card);
    }
}

// The targets on offer are taken from the groups as they are at opening; later group changes do
// not reach an open dialog.
void MelvoraQuickSettingsBody::addRule()
{
    QList<QuickRuleGroup> groups;
    for (const Group &group : m_deps.container->read(groupsProvider).get())
        groups.append({ group.name, group.hidden.value_or(false) });
    auto *form = new MelvoraQuickRuleForm(quickRuleTargets(groups));
    const AppLocalizations texts = AppLocalizations::current();
    auto *cancel = new material::Button(texts.cancel(), material::ButtonVariant::text);
    cancel->setObjectName(u"quickRuleCancelButton"_s);
    auto *save = new material::Button(texts.save(), material::ButtonVariant::text);
    save->setObjectName(u"quickRuleSaveButton"_s);
    auto *dialog = new CommonDialog(texts.addRule(), form, { cancel, save });
    dialog->setObjectName(u"addQuickRuleDialog"_s);
    dialog->setMaxContentWidth(MelvoraQuickRuleForm::contentWidth);
    // The handlers check this guarded pointer before closing, as it turns null once the dialog is
    // destroyed.
    QPointer<CommonDialog> shown(dialog);
    connect(cancel, &QAbstractButton::clicked, dialog, [shown] {
        if (shown)
            popRoute(shown);
    });
    // Saving works on this copy, and its connections hang on the dialog, so it does not reach back
    // into the body. The copy holds plain pointers: the container, setup action and id source must
    // outlive the dialog.
    const MelvoraQuickSettings::Dependencies deps = m_deps;
    // Shared by the Save button and Enter. A refused form returns early, leaving the dialog open
    // with its error showing. Otherwise the rule is stored, the reapply requested, and the dialog
    // closed.
    const auto submit = [shown, form, deps] {
        if (!form->submit())
            return;
        const RuleAction type = types().value(form->typeIndex(), RuleAction::DOMAIN_SUFFIX);
        // Without an id source the current time in milliseconds serves as the id.
        const RuleId id(deps.ids ? deps.ids->id() : QDateTime::currentMSecsSinceEpoch());
        deps.container->notifier(globalRulesProvider).put(makeQuickRule(id, type, form->content(), form->target()));
        deps.setup->reapplyRulesSoon();
        if (shown)
            popRoute(shown);
    };
    connect(save, &QAbstractButton::clicked, dialog, submit);
    connect(form, &MelvoraQuickRuleForm::saveRequested, dialog, submit);
    // The dialog's result is not needed, because submit has already stored the rule by the time it
    // closes.
    QCoro::connect(showCommonDialog(this, dialog), this, [](const QVariant &) {});
}

// The view mode is passed as a callback, so the presenter reads the state when it asks rather than
// a value frozen here. The body is built inside the factory, which copies the dependencies because
// the caller's reference may not last until it runs.
void showMelvoraQuickSettings(QWidget *context, const MelvoraQuickSettings::Dependencies &dependencies)
{
    StateContainer *container = dependencies.container;
    const AdaptivePresenter presenter([container] { return container->read(isMobileViewProvider); });
    QCoro::connect(presenter.showSheet(context,
                       [dependencies](QWidget *) {
                           auto *body = new MelvoraQuickSettingsBody(dependencies);
                           return new AdaptiveSheetScaffold(
                               body, { AppLocalizations::current().mvQuickSettingsTitle(), false, {}, {} });
                       }),
        context, [](const QVariant &) {});
}
