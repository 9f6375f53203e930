/*
 * Edits one rule in a private state container and writes it to the profile's custom rules on save.
 * An edit on the page goes through updateRule() into the buffer, whose listener emits ruleChanged,
 * and showRule() then decides whether the rows must be laid out again. Selector pages are pushed
 * on the paged sheet, and select() waits for the chosen value and stores it in the buffer. The
 * editor object is a child of the paged sheet, so its coroutines check that it still exists after
 * each wait before they touch it.
 */
#include "views/profiles/overwrite/custom/RuleEditorSheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "controls/IconView.h"
#include "controls/Switch.h"
#include "controls/TextLabel.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "providers/OverrideEditorState.h"
#include "providers/StoredLists.h"
#include "theme/Theme.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/FillWith.h"
#include "widgets/LayoutClear.h"
#include "widgets/ListItem.h"
#include "widgets/NullStatus.h"
#include "widgets/PagedSheet.h"
#include "widgets/ScrollAreas.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    /// A see-through scrolling frame around `body`, scrolling down only.
    QScrollArea *ruleEditorScroll(QWidget *body)
    {
        QScrollArea *scroll = seeThroughScroll(body);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return scroll;
    }

    /// One choice of a selector page.
    struct RuleChoice
    {
        QString title;
        QString subtitle;
        // What select() receives when the row is tapped: the enum index for a rule type, the name
        // itself for the other selectors.
        QVariant value;
        // Marks the row as selected and gives it a trailing check icon.
        bool selected = false;
    };

    QWidget *ruleEditorTitle(const QString &text)
    {
        return new material::TextLabel(text, material::TextStyle::bodyLarge);
    }

    /// The trailing part of a row: an optional leading widget, the value and
    /// a forward arrow, drawn in `role`.
    QWidget *ruleEditorValue(const QString &text, material::ColorRole role, QWidget *lead = nullptr, bool plain = false)
    {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // The stretch takes the spare width, so the value and arrow sit at the right edge.
        row->addStretch(1);
        if (lead)
            row->addWidget(lead);
        // Both kinds of label get the same object name, so a lookup of the value does not depend
        // on the kind.
        if (plain) {
            auto *label = new material::TextLabel(text, material::TextStyle::bodyLarge);
            label->setColorRole(role);
            label->setObjectName(u"ruleRowValue"_s);
            row->addWidget(label);
        } else {
            auto *label = new TooltipText(text, material::TextStyle::bodyLarge);
            label->setColorRole(role);
            label->setObjectName(u"ruleRowValue"_s);
            row->addWidget(label, 0);
        }
        auto *arrow = new material::IconView(material::Icon::arrowForwardIos, 16);
        // The arrow takes a concrete colour, read from the theme once while the row is built,
        // whereas the label is given the role itself.
        QColor color = material::Theme::instance().color(role);
        // An arrow in the error role stays opaque; in another role it is drawn at 60 % opacity.
        color.setAlphaF(role == &material::ColorScheme::error ? 1.0 : 0.6);
        arrow->setColor(color);
        row->addWidget(arrow);
        return box;
    }

    QWidget *ruleEditorRow(const QString &name, const QString &title, QWidget *trailing,
        std::function<void()> onPressed, bool isError = false)
    {
        DecorationListItem::Props props;
        props.title = ruleEditorTitle(title);
        props.trailing = trailing;
        props.onPressed = std::move(onPressed);
        props.isError = isError;
        props.horizontalTitleGap = 16;
        auto *row = new DecorationListItem(props);
        row->setObjectName(name);
        return row;
    }

    /// A selector page: the groups of choices, each under its header; a tap
    /// leaves the page with the choice's value.
    QWidget *ruleSelectorPage(const QString &name, const QString &title,
        const QList<std::pair<QString, QList<RuleChoice>>> &groups, std::optional<QString> emptyText,
        std::optional<int> fixedHeight)
    {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(16, 0, 16, 20);
        column->setSpacing(8);
        // Becomes true once one group has a row, and then rules out the empty message below.
        bool any = false;
        for (const auto &[header, choices] : groups) {
            QList<QWidget *> rows;
            for (const RuleChoice &choice : choices) {
                DecorationListItem::Props props;
                auto *titleText = new TooltipText(choice.title, material::TextStyle::bodyLarge);
                props.title = titleText;
                if (!choice.subtitle.isEmpty()) {
                    auto *sub = new TooltipText(choice.subtitle, material::TextStyle::bodySmall);
                    sub->setColorRole(&material::ColorScheme::onSurfaceVariant);
                    sub->setMaxLines(3);
                    props.subtitle = sub;
                }
                props.isSelected = choice.selected;
                if (choice.selected)
                    props.trailing = new material::IconView(material::Icon::check, 20);
                // The callback outlives this loop, so it holds its own copy of the value instead
                // of a reference to the choice.
                const QVariant value = choice.value;
                // The sheet is looked up from the body at the time of the tap, because the page is
                // not on a sheet yet while it is being built.
                props.onPressed = [value, body] {
                    if (PagedSheet *sheet = PagedSheet::of(body))
                        sheet->pop(value);
                };
                auto *row = new DecorationListItem(props);
                row->setObjectName(u"ruleChoice_"_s + choice.title);
                rows.append(row);
            }
            any = any || !rows.isEmpty();
            // An empty group still shows its header. A profile without proxy groups, for example,
            // gets that header alone between the basic targets and the proxies.
            if (rows.isEmpty() && !header.isEmpty()) {
                column->addWidget(new ListHeader(header));
                continue;
            }
            if (QWidget *section = generateSectionV3(rows, header))
                column->addWidget(section);
        }
        // The message needs both an empty page and a text from the caller. Otherwise the stretch
        // keeps the sections at the top.
        if (!any && emptyText) {
            auto *empty = new NullStatus(*emptyText, new EmptyIllustration(EmptyIllustration::Kind::data));
            empty->setObjectName(u"ruleSelectorEmpty"_s);
            column->addWidget(empty, 1);
        } else {
            column->addStretch(1);
        }
        QScrollArea *scroll = ruleEditorScroll(body);
        if (fixedHeight)
            scroll->setFixedHeight(*fixedHeight);
        AdaptiveSheetScaffold::Options options;
        options.title = title;
        auto *page = new AdaptiveSheetScaffold(scroll, options);
        page->setObjectName(name);
        return page;
    }

    // Treats an absent value and an empty string alike. Text is not trimmed, so a single blank
    // counts as present.
    bool ruleTextMissing(const std::optional<QString> &text)
    {
        return !text || text->isEmpty();
    }
}

// The page reads the rule and the target's validity from the sheet right here, so the sheet's
// services and buffer must be ready before it is constructed.
RuleEditorPage::RuleEditorPage(RuleEditorSheet &sheet, QWidget *parent)
    : QWidget(parent)
    , m_sheet(sheet)
    , m_scaffold(nullptr)
    , m_sections(nullptr)
{
    setObjectName(u"ruleEditorPage"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *body = new QWidget;
    body->setObjectName(u"ruleEditorBody"_s);
    m_sections = new QVBoxLayout(body);
    m_sections->setContentsMargins(16, 0, 16, 20);
    m_sections->setSpacing(8);
    QScrollArea *scroll = ruleEditorScroll(body);

    AdaptiveSheetScaffold::Options options;
    const Rule rule = m_sheet.rule();
    // The title is chosen once, when the page is built; id −1 stands for a rule that has not been
    // stored yet.
    options.title = rule.id == RuleId(-1) ? texts.addRule() : texts.editRule();
    IconButtonData save;
    save.icon = char32_t(material::Icon::check);
    // The button's callback holds a guarded pointer, so a press that arrives after the page is
    // gone does nothing.
    QPointer<RuleEditorPage> self(this);
    save.onPressed = [self] {
        if (self)
            self->m_sheet.saveAndClose();
    };
    options.actions = { save };
    m_scaffold = new AdaptiveSheetScaffold(scroll, options);
    m_scaffold->setObjectName(u"ruleEditorScaffold"_s);
    fillWith(this, m_scaffold);
    showRule(rule);
}

void RuleEditorPage::showRule(const Rule &rule)
{
    // Typing only changes the content: the field already shows it, and
    // laying the rows out again would take its focus.
    Rule withoutContent = rule;
    if (m_lastShown)
        withoutContent.content = m_lastShown->content;
    // The previous content is put into the copy before comparing, so equality means nothing else
    // changed. Going from "a.com" to "a.com.cn" with the same type and target skips the layout,
    // while a new target forces it. Without a living content field the rows are always laid out.
    const bool onlyContent = m_lastShown && m_content && withoutContent == *m_lastShown;
    // Remembered even when the layout is skipped, so that the next call compares with the latest
    // content.
    m_lastShown = rule;
    if (!onlyContent)
        layoutRows(rule);
}

// Skips the comparison in showRule(), because a target can become valid or invalid through the
// profile's data while the rule itself stays equal.
void RuleEditorPage::refresh()
{
    const Rule rule = m_sheet.rule();
    m_lastShown = rule;
    layoutRows(rule);
}

void RuleEditorPage::layoutRows(const Rule &rule)
{
    // A switch or the content field can lead here from its own signal through the buffer, so the
    // old rows must not be destroyed on the spot.
    clearLayoutLater(m_sections);
    const AppLocalizations texts = AppLocalizations::current();
    RuleEditorSheet *sheet = &m_sheet;
    // Builds the press handler for a row that opens a selector. The sheet is the context of the
    // started coroutine, and its completion needs no further work, as select() updates the buffer
    // itself.
    const auto selectOn = [sheet](RuleEditorSheet::Selector selector) {
        return [sheet, selector] { QCoro::connect(sheet->select(selector), sheet, [] {}); };
    };
    const material::ColorRole variant = &material::ColorScheme::onSurfaceVariant;

    QList<QWidget *> basic;
    basic.append(ruleEditorRow(u"ruleTypeRow"_s, texts.proxyType(),
        ruleEditorValue(enumName(rule.ruleAction), variant, nullptr, true), selectOn(RuleEditorSheet::Selector::type)));
    // The type decides the second row: RULE_SET picks a rule set, MATCH has no such row, and the
    // remaining types get a text field.
    if (rule.ruleAction == RuleAction::RULE_SET) {
        basic.append(ruleEditorRow(u"ruleSetRow"_s, texts.ruleSet(),
            ruleEditorValue(rule.ruleProvider.value_or(texts.selectRuleSet()), variant),
            selectOn(RuleEditorSheet::Selector::ruleSet)));
    } else if (rule.ruleAction != RuleAction::MATCH) {
        auto *field = new QLineEdit(rule.content.value_or(QString()));
        field->setObjectName(u"ruleContentField"_s);
        field->setFrame(false);
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field->setPlaceholderText(texts.inputRuleContent());
        field->setStyleSheet(u"QLineEdit { background: transparent; padding: 0; }"_s);
        // textEdited fires only for the user's typing, not for text set by code, so filling the
        // field never writes back to the buffer.
        connect(field, &QLineEdit::textEdited, this, [sheet](const QString &text) {
            sheet->updateRule([text](Rule next) {
                next.content = text;
                return next;
            });
        });
        // A guarded pointer that turns null when the field is destroyed; showRule() uses it to
        // tell whether a field is there to keep.
        m_content = field;
        basic.append(ruleEditorRow(u"ruleContentRow"_s, texts.content(), field, [field] { field->setFocus(); }));
    }
    // A SUB_RULE rule names a sub-rule in place of a target. It therefore shows type, content and
    // sub-rule, while a MATCH rule shows only type and target.
    if (rule.ruleAction == RuleAction::SUB_RULE) {
        basic.append(ruleEditorRow(u"ruleSubRuleRow"_s, texts.subRule(),
            ruleEditorValue(rule.subRule.value_or(texts.selectSubRule()), variant),
            selectOn(RuleEditorSheet::Selector::subRule)));
    } else {
        // An invalid target is still shown, but in the error colour and with an info button that
        // names it.
        const bool valid = m_sheet.isTargetValid();
        const material::ColorRole role = valid ? variant : &material::ColorScheme::error;
        QWidget *info = nullptr;
        if (!valid) {
            info = new InfoMessageButton(texts.invalidPolicy(rule.ruleTarget.value_or(QString())), m_sheet.global());
            info->setObjectName(u"ruleTargetInfoButton"_s);
        }
        basic.append(ruleEditorRow(u"ruleTargetRow"_s, texts.splitStrategy(),
            ruleEditorValue(rule.ruleTarget.value_or(texts.selectSplitStrategy()), role, info),
            selectOn(RuleEditorSheet::Selector::target), !valid));
    }
    m_sections->addWidget(generateSectionV3(basic, texts.basicInfo()));

    if (hasParams(rule.ruleAction)) {
        QList<QWidget *> params;
        // The member pointer lets one helper serve both flags. The connected handlers capture the
        // sheet and the flag by value, because the helper's own references end with this method.
        const auto switchRow = [&](const QString &name, const QString &title, bool on, bool Rule::*flag) {
            auto *toggle = new material::Switch;
            toggle->setObjectName(name + u"Switch"_s);
            // Set before the signal is connected, so showing the stored state does not count as an
            // edit.
            toggle->setChecked(on);
            connect(toggle, &QAbstractButton::toggled, this, [sheet, flag](bool checked) {
                sheet->updateRule([flag, checked](Rule next) {
                    next.*flag = checked;
                    return next;
                });
            });
            // Pressing the row only flips the switch; the change then reaches the buffer through
            // the same toggled signal as a direct press on the switch.
            params.append(ruleEditorRow(name, title, toggle, [toggle] { toggle->toggle(); }));
        };
        switchRow(u"ruleNoResolveRow"_s, texts.noResolveHostname(), rule.noResolve, &Rule::noResolve);
        switchRow(u"ruleSrcRow"_s, texts.matchSourceIp(), rule.src, &Rule::src);
        m_sections->addWidget(generateSectionV3(params, texts.additionalParameters()));
    }

    // A rule with id −1 is not in the profile yet, so it gets no Delete row.
    if (rule.id != RuleId(-1)) {
        // Held in a box: the row recolours a bare label as its own title.
        auto *title = new QWidget;
        auto *titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        auto *label = new material::TextLabel(texts.delete_(), material::TextStyle::bodyLarge);
        label->setColorRole(&material::ColorScheme::error);
        titleRow->addWidget(label);
        DecorationListItem::Props props;
        props.title = title;
        props.onPressed = [sheet] { QCoro::connect(sheet->deleteRule(), sheet, [] {}); };
        auto *row = new DecorationListItem(props);
        row->setObjectName(u"ruleDeleteRow"_s);
        m_sections->addWidget(generateSectionV3({ row }, texts.action()));
    }
    m_sections->addStretch(1);
}

// The buffer runs on services of its own rather than those of the profile's container.
// m_bufferServices must stay declared before m_buffer, which is built with it and has to be
// destroyed first.
RuleEditorSheet::RuleEditorSheet(CustomOverrideServices services, ProfileId profileId, const Rule &seed)
    : m_services(std::move(services))
    , m_profileId(profileId)
    , m_buffer(std::make_unique<StateContainer>(m_bufferServices, std::vector { ruleProvider.overrideWithValue(seed) }))
    , m_origin(seed)
    , m_page(nullptr)
{
    setObjectName(u"ruleEditorSheet"_s);
    m_subscriptions.push_back(
        m_buffer->listen(ruleProvider, this, [this](const Rule &rule) { emit ruleChanged(rule); }));
    // The page comes before the sheet that hosts it, and before the listener below, whose callback
    // uses m_page.
    m_page = new RuleEditorPage(*this);
    m_sheet = new PagedSheet(m_page);
    // Makes the paged sheet the owner of this object, so destroying the sheet also ends the editor
    // and its subscriptions.
    setParent(m_sheet);
    connect(this, &RuleEditorSheet::ruleChanged, m_page, &RuleEditorPage::showRule);
    // The target's validity follows the profile's names.
    m_subscriptions.push_back(m_services.container->listen(
        customOverwriteDateProvider(m_profileId), this, [this](const CustomOverwriteDate &) { m_page->refresh(); }));
    GlobalState *global = m_services.global;
    m_sheet->setAsk([global](const QString &message) -> QCoro::Task<bool> {
        // With no global state there is no way to ask, so the answer is no.
        if (!global)
            co_return false;
        const AppLocalizations texts = AppLocalizations::current();
        auto asking = global->ui().showMessage(texts.tip(), message, texts.confirm(), true);
        const std::optional<bool> answer = co_await std::move(asking);
        // A question closed without an answer gives an empty optional, which counts as no.
        co_return answer == true;
    });
    // The sheet is given the means to tell whether there are unsaved edits and to store them; a
    // false result from saveRule() means nothing was stored.
    m_sheet->setEditing({ [this] { return isChanged(); }, [this] { return saveRule(); } });
}

RuleEditorSheet::~RuleEditorSheet()
{
    // Ends both listeners while the buffer and the page pointer they use are still there. The
    // profile's container is not owned here and could otherwise still call back.
    m_subscriptions.clear();
}

QCoro::Task<QVariant> RuleEditorSheet::open(QWidget *context, bool narrow)
{
    // Limits the editor body to six tenths of the window height on a narrow layout: 480 for a
    // window 800 high. Without a context window there is no limit.
    if (narrow && context && context->window())
        m_page->scaffold()->body()->setMaximumHeight(context->window()->height() * 6 / 10);
    return m_sheet->open(context, narrow);
}

Rule RuleEditorSheet::rule() const
{
    return m_buffer->read(ruleProvider);
}

void RuleEditorSheet::updateRule(const std::function<Rule(Rule)> &update)
{
    m_buffer->notifier(ruleProvider).update(update);
}

// Checks the edited target against the profile's container, not the buffer, so the result can
// change without an edit.
bool RuleEditorSheet::isTargetValid() const
{
    const std::optional<QString> target = rule().ruleTarget;
    return m_services.container->read(
        customOverwriteTargetIsValidProvider(ProfileCheck<std::optional<QString>> { m_profileId, target }));
}

// Builds the page from the values read at this moment; later changes to the profile do not alter a
// page that is already open.
QWidget *RuleEditorSheet::selectorPage(Selector selector)
{
    const AppLocalizations texts = AppLocalizations::current();
    const Rule current = rule();
    // Only a bottom sheet gets a fixed height, seven tenths of its window: 560 for a window 800
    // high. Other sheet types leave the height unset.
    std::optional<int> height;
    if (m_sheet && m_sheet->sheetType() == SheetType::bottomSheet && m_sheet->window())
        height = m_sheet->window()->height() * 7 / 10;
    const CustomOverwriteDate data = m_services.container->read(customOverwriteDateProvider(m_profileId));
    const AsyncValue<ClashConfig> config = m_services.container->read(clashConfigProvider(m_profileId));
    // While the profile's configuration has no value, an empty one stands in, and the rule set and
    // sub-rule pages show their empty text.
    const ClashConfig parsed = config.value().value_or(ClashConfig {});
    // For plain names the title is also the returned value. An unset choice equals no name, so no
    // row is marked.
    const auto names = [](const QStringList &list, const std::optional<QString> &chosen) {
        QList<RuleChoice> choices;
        for (const QString &name : list)
            choices.append({ name, {}, name, chosen == name });
        return choices;
    };
    switch (selector) {
    case Selector::type: {
        QList<RuleChoice> choices;
        // The index is the position that select() looks up again in the same list of enum values,
        // so both sides must keep using that order.
        for (const RuleAction action : enumValues<RuleAction>())
            choices.append(
                { enumName(action), getDesc(action, texts), enumIndex(action), action == current.ruleAction });
        return ruleSelectorPage(u"ruleTypeSelector"_s, texts.proxyType(), { { QString(), choices } }, {}, height);
    }
    case Selector::target: {
        // These two targets are listed by hand, so they are offered even if the profile has no
        // groups or proxies.
        QList<RuleChoice> basic = names({ u"DIRECT"_s, u"REJECT"_s }, current.ruleTarget);
        QList<RuleChoice> groups;
        for (const ProxyGroup &group : data.proxyGroups)
            groups.append({ group.name, enumName(group.type), group.name, current.ruleTarget == group.name });
        QList<RuleChoice> proxies;
        for (const Proxy &proxy : data.proxies)
            proxies.append({ proxy.name, proxy.type, proxy.name, current.ruleTarget == proxy.name });
        return ruleSelectorPage(u"ruleTargetSelector"_s, texts.splitStrategy(),
            { { texts.basicStrategy(), basic }, { texts.ruleTarget(), groups }, { texts.proxies(), proxies } }, {},
            height);
    }
    case Selector::ruleSet:
        return ruleSelectorPage(u"ruleSetSelector"_s, texts.ruleSet(),
            { { QString(), names(parsed.ruleProviders, current.ruleProvider) } }, texts.proxyProvidersEmpty(), height);
    case Selector::subRule:
        return ruleSelectorPage(u"ruleSubRuleSelector"_s, texts.subRule(),
            { { QString(), names(parsed.subRules, current.subRule) } }, texts.subRuleEmpty(), height);
    }
    return nullptr;
}

QCoro::Task<> RuleEditorSheet::select(Selector selector)
{
    // A sheet that is gone or already closing takes no new page.
    if (!m_sheet || m_sheet->isClosing())
        co_return;
    QPointer<RuleEditorSheet> self(this);
    auto pushing = m_sheet->push(selectorPage(selector));
    const QVariant chosen = co_await std::move(pushing);
    // An invalid value means the page was left without a choice, and the buffer stays as it is.
    // The check of self comes first because the editor may have been destroyed during the wait.
    if (!self || !chosen.isValid())
        co_return;
    // Changes just the field that belongs to the selector. After a change of type the content,
    // rule set, sub-rule and target stay in the buffer, so switching back shows them again.
    updateRule([selector, chosen](Rule next) {
        switch (selector) {
        case Selector::type: {
            const QList<RuleAction> actions = enumValues<RuleAction>();
            const int index = chosen.toInt();
            // An index outside the list leaves the type unchanged.
            if (index >= 0 && index < actions.size())
                next.ruleAction = actions.at(index);
            break;
        }
        case Selector::target:
            next.ruleTarget = chosen.toString();
            break;
        case Selector::ruleSet:
            next.ruleProvider = chosen.toString();
            break;
        case Selector::subRule:
            next.subRule = chosen.toString();
            break;
        }
        return next;
    });
}

// Shows a notice without waiting for it; the answer is dropped, and nothing appears without a
// global state.
void RuleEditorSheet::showMessage(const QString &message)
{
    if (!m_services.global)
        return;
    const AppLocalizations texts = AppLocalizations::current();
    QCoro::connect(m_services.global->ui().showMessage(texts.tip(), message, texts.confirm(), false), this,
        [](const std::optional<bool> &) {});
}

// The checks run in order and stop at the first failure, so one message is shown at a time. A
// SUB_RULE rule with content but no sub-rule is refused for the sub-rule, and its target is not
// looked at. Only a missing target is refused here; isTargetValid() affects the display alone.
bool RuleEditorSheet::saveRule()
{
    const AppLocalizations texts = AppLocalizations::current();
    Rule next = rule();
    // A MATCH rule matches everything: it has no content to check.
    if (next.ruleAction == RuleAction::RULE_SET && ruleTextMissing(next.ruleProvider)) {
        showMessage(texts.proxyProvidersNotEmpty());
        return false;
    }
    if (next.ruleAction != RuleAction::RULE_SET && next.ruleAction != RuleAction::MATCH
        && ruleTextMissing(next.content)) {
        showMessage(texts.contentNotEmpty());
        return false;
    }
    if (next.ruleAction == RuleAction::SUB_RULE && ruleTextMissing(next.subRule)) {
        showMessage(texts.subRuleNotEmpty());
        return false;
    }
    if (next.ruleAction != RuleAction::SUB_RULE && ruleTextMissing(next.ruleTarget)) {
        showMessage(texts.splitStrategyNotEmpty());
        return false;
    }
    // The id is drawn after the checks have passed, so a refused save uses none up. A stored rule
    // keeps its id.
    if (next.id == RuleId(-1)) {
        if (!m_services.newId)
            return false;
        next.id = RuleId(m_services.newId());
    }
    try {
        m_services.container->notifier(profileCustomRulesProvider(m_profileId)).put(next);
    } catch (const std::exception &error) {
        // A failure to store is logged and reported as false, which makes saveAndClose() leave the
        // sheet open with the edits intact.
        if (m_services.global)
            m_services.global->log(u"Storing a rule failed: "_s + QString::fromUtf8(error.what()), LogLevel::warning);
        return false;
    }
    return true;
}

void RuleEditorSheet::saveAndClose()
{
    // The order matters: saveRule() runs only while the sheet is open, so a press during closing
    // does not store the rule again.
    if (m_sheet && !m_sheet->isClosing() && saveRule())
        m_sheet->close();
}

QCoro::Task<> RuleEditorSheet::deleteRule()
{
    // The id is fixed before the question is asked, and this copy is used after the wait.
    const Rule current = rule();
    if (!m_services.global || current.id == RuleId(-1) || !m_sheet)
        co_return;
    QPointer<RuleEditorSheet> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto asking
        = m_services.global->ui().showMessage(texts.tip(), texts.deleteTip(texts.rule()), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    // The editor or its sheet may have gone, or begun to close, while the question was open, so
    // everything is checked again. Both a refusal and a dismissed question leave the rule alone.
    if (!self || answer != true || !m_sheet || m_sheet->isClosing())
        co_return;
    m_services.container->notifier(profileCustomRulesProvider(m_profileId)).delAll({ current.id });
    m_sheet->close();
}
