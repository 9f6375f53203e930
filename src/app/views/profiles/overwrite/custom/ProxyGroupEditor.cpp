/*
 * Edits one custom proxy group in a paged sheet and writes it to the profile's groups. Typed text,
 * switch flips and the answers of the type dialog and the icon page go through the scope's update
 * into one shared buffer. A listener on that buffer runs refresh, which redraws the labels,
 * switches and member marks but leaves the text inputs alone. The stored groups change in two
 * places: saveProxyGroup puts the buffer there once its checks pass, and deleteGroup removes the
 * stored group directly. The scope is built first, then the editor on it, then the sheet around
 * the editor, which receives callbacks for asking, spotting changes and saving.
 */
#include "views/profiles/overwrite/custom/ProxyGroupEditor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "actions/GlobalState.h"
#include "controls/IconButton.h"
#include "controls/Switch.h"
#include "l10n/AppLocalizations.h"
#include "navigation/PageStack.h"
#include "providers/OverrideEditorState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "views/profiles/overwrite/custom/CustomContent.h"
#include "views/profiles/overwrite/custom/IconEditView.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonCard.h"
#include "widgets/FillWith.h"
#include "widgets/GuardedSlot.h"
#include "widgets/InputDialogs.h"
#include "widgets/ListItem.h"
#include "widgets/PagedSheet.h"
#include "widgets/ScrollAreas.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    // Gives an empty optional when there is no global state to ask through. Callers compare the
    // answer with true, so an empty answer and a plain no both count as a refusal. The message is
    // taken by value because the coroutine outlives the caller's expression.
    QCoro::Task<std::optional<bool>> groupAsk(GlobalState *global, QString message, bool cancelable)
    {
        if (!global)
            co_return std::optional<bool>();
        const AppLocalizations texts = AppLocalizations::current();
        auto asking = global->ui().showMessage(texts.tip(), message, texts.confirm(), cancelable);
        const std::optional<bool> answer = co_await std::move(asking);
        co_return answer;
    }

    // Shows a message without waiting for it to be closed: the task is handed to QCoro::connect
    // and the answer is dropped. That lets saveProxyGroup stay an ordinary function that returns
    // false at once.
    void groupTell(GlobalState *global, const QString &message)
    {
        if (!global)
            return;
        const AppLocalizations texts = AppLocalizations::current();
        QCoro::connect(global->ui().showMessage(texts.tip(), message, texts.confirm(), false),
            global->hasContainer() ? static_cast<QObject *>(&global->container()) : nullptr,
            [](const std::optional<bool> &) {});
    }

    /// A status mark: the count of members in a small badge.
    class GroupNumberCard final : public QLabel
    {
    public:
        explicit GroupNumberCard(QWidget *parent = nullptr)
            : QLabel(parent)
        {
            setObjectName(u"groupNumberCard"_s);
            setAlignment(Qt::AlignCenter);
            setMinimumWidth(32);
            setContentsMargins(4, 3, 4, 3);
            setFont(material::TypeScale::font(material::TextStyle::labelSmall));
            // The extra 6 pixels match the 3 above and 3 below set as contents margins, so the
            // text keeps its full line height.
            setFixedHeight(material::TypeScale::lineHeight(material::TextStyle::labelSmall) + 6);
        }

    protected:
        void paintEvent(QPaintEvent *event) override
        {
            {
                // The painter lives in its own block so that it has ended before
                // QLabel::paintEvent opens another on the same widget; two active painters on one
                // widget are not allowed. The badge is also drawn first so the text lands on top.
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(material::Theme::instance().color(&material::ColorScheme::secondaryContainer));
                p.drawRoundedRect(rect(), 14, 14);
            }
            QLabel::paintEvent(event);
        }
    };

    // Stands in for the number when all proxies or all providers are included, where a count would
    // say nothing. The tick is drawn 4 pixels in from each edge, so it fills 20 of the 28 pixels.
    class GroupCheckIcon final : public QWidget
    {
    public:
        explicit GroupCheckIcon(QWidget *parent = nullptr)
            : QWidget(parent)
        {
            setObjectName(u"groupCheckIcon"_s);
            setFixedSize(28, 28);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            // A grey primary has no hue and hsvHueF returns -1, so plain 0.36 is used then.
            // Otherwise the mix is three parts green to one part primary: a primary hue of 0.6
            // gives (1.08 + 0.6) / 4 = 0.42.
            const QColor primary = material::Theme::instance().color(&material::ColorScheme::primary);
            // Green, pulled a little towards the theme's primary colour.
            const qreal hue = primary.hsvHueF() < 0 ? 0.36 : (0.36 * 3 + primary.hsvHueF()) / 4;
            const QColor green = QColor::fromHsvF(hue, 0.65, material::Theme::instance().isDark() ? 0.8 : 0.6);
            material::Icons::paint(p, QRectF(rect()).adjusted(4, 4, -4, -4), material::Icon::check, green);
        }
    };

    // One source is enough: a named proxy, a named provider or one of the three include flags.
    // Absent lists count as empty and absent flags as false, so a group with both lists empty
    // still passes when includeAll is set.
    bool groupHasMembers(const ProxyGroup &group)
    {
        return !group.proxies.value_or(QStringList()).isEmpty() || !group.use.value_or(QStringList()).isEmpty()
            || group.includeAll.value_or(false) || group.includeAllProxies.value_or(false)
            || group.includeAllProviders.value_or(false);
    }

    // Empty text and numbers that do not fit in 64 bits give no value, so clearing a number field
    // unsets it. "0" is a real value and stays distinct from unset.
    std::optional<qint64> groupNumber(const QString &text)
    {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        return ok && !text.isEmpty() ? std::optional<qint64>(value) : std::nullopt;
    }
}

// The checks run from cheapest to last: name, members, then the container's own answer to put. The
// work is done on a copy, so a refused save leaves the scope's buffer as the user typed it and the
// sheet can stay open.
bool saveProxyGroup(ProxyGroupSheetScope &scope)
{
    // Has to come before group() is read, so that edits still waiting are part of the copy that is
    // checked and stored.
    scope.flushPending();
    const AppLocalizations texts = AppLocalizations::current();
    ProxyGroup group = scope.group();
    if (group.name.isEmpty()) {
        groupTell(scope.services().global, texts.proxyGroupNameEmpty());
        return false;
    }
    // The core refuses a group with nothing to choose from, and with it the
    // whole configuration.
    if (!groupHasMembers(group)) {
        groupTell(scope.services().global, texts.proxyGroupMembersEmpty());
        return false;
    }
    // An id of -1 marks a group that has not been stored yet. The new id goes into the local copy
    // only, after the checks above; the buffer keeps -1, so another try after a duplicate name
    // asks for an id again.
    if (group.id.value() == -1)
        group.id = GroupId(scope.services().newId ? scope.services().newId() : 0);
    if (!scope.container().notifier(proxyGroupsProvider(scope.profileId())).put(group)) {
        groupTell(scope.services().global, texts.proxyGroupNameDuplicate());
        return false;
    }
    return true;
}

// The initialisers read m_scope because the scope parameter has already been moved from; this
// relies on m_scope being declared before m_new. The body defines small builders, lays out the
// sections with them and subscribes last, since the first refresh needs the finished widgets.
EditProxyGroupView::EditProxyGroupView(std::shared_ptr<ProxyGroupSheetScope> scope, QWidget *parent)
    : QWidget(parent)
    , m_scope(std::move(scope))
    , m_new(m_scope->group().id.value() == -1)
    , m_typeText(new QLabel)
    , m_iconText(new TooltipText(QString(), material::TextStyle::bodyLarge))
{
    setObjectName(u"editProxyGroupView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    const ProxyGroup seed = m_scope->group();

    // Builds one labelled line with its control pushed to the right by a stretch. Rows with a text
    // input pass an empty onTap, as the input takes the interaction itself.
    auto row = [](const QString &label, QWidget *control, std::function<void()> onTap, const QString &name) {
        auto *title = ListItem::titleText(label);
        auto *area = new QWidget;
        // One text line plus 24 pixels, whatever the control, so rows with inputs, switches and
        // marks share one height for this area.
        area->setFixedHeight(material::TypeScale::lineHeight(material::TextStyle::bodyLarge) + 24);
        auto *areaLayout = new QHBoxLayout(area);
        areaLayout->setContentsMargins(0, 0, 0, 0);
        areaLayout->setSpacing(4);
        areaLayout->addStretch(1);
        if (control)
            areaLayout->addWidget(control, 0, Qt::AlignVCenter);
        DecorationListItem::Props props;
        props.title = title;
        props.trailing = area;
        props.horizontalTitleGap = 16;
        props.onPressed = std::move(onTap);
        auto *item = new DecorationListItem(props);
        item->setObjectName(name);
        return item;
    };
    // Makes the input and files it in m_inputs under its object name, where input() finds it. It
    // connects nothing, so each caller has to add its own handler that writes to the buffer.
    auto textInput = [this](const QString &name, const QString &value, const QString &hint) {
        auto *input = new QLineEdit(value);
        input->setObjectName(name);
        input->setFrame(false);
        input->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        input->setPlaceholderText(hint);
        input->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
        input->setMinimumWidth(160);
        m_inputs.insert(name, input);
        return input;
    };
    // The pointer to member lets one builder serve each optional text field: it reads the starting
    // value through it and writes edits back through it.
    auto textField = [this, textInput](const QString &name, std::optional<QString> ProxyGroup::*field) {
        QLineEdit *input
            = textInput(name, (m_scope->group().*field).value_or(QString()), AppLocalizations::current().optional());
        // textEdited fires for the user's typing and not for setText. The inner function captures
        // text and field by reference, so it is only valid while this handler runs.
        connect(input, &QLineEdit::textEdited, this, [this, field](const QString &text) {
            m_scope->update([&](ProxyGroup group) {
                group.*field = text;
                return group;
            });
        });
        return input;
    };
    auto numberField = [this, textInput](const QString &name, std::optional<qint64> ProxyGroup::*field) {
        const std::optional<qint64> value = m_scope->group().*field;
        QLineEdit *input
            = textInput(name, value ? QString::number(*value) : QString(), AppLocalizations::current().optional());
        // Lets through digits and the empty text, so no sign or space can be typed. Length is not
        // limited here; groupNumber deals with numbers too large to hold.
        input->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), input));
        input->setInputMethodHints(Qt::ImhDigitsOnly);
        connect(input, &QLineEdit::textEdited, this, [this, field](const QString &text) {
            m_scope->update([&](ProxyGroup group) {
                group.*field = groupNumber(text);
                return group;
            });
        });
        return input;
    };
    auto switchField = [this, row](const QString &label, const QString &name, std::optional<bool> ProxyGroup::*field) {
        auto *control = new material::Switch;
        control->setObjectName(name + u"Switch"_s);
        control->setCheckable(true);
        control->setChecked((m_scope->group().*field).value_or(false));
        m_switches.insert(name, control);
        // Shared by the switch and the whole row. It inverts the value in the buffer rather than
        // reading the control, because a tap on the row does not move the switch; refresh does
        // that afterwards. An unset value counts as false, so the first flip gives true.
        auto flip = [this, field] {
            m_scope->update([&](ProxyGroup group) {
                group.*field = !(group.*field).value_or(false);
                return group;
            });
        };
        // clicked comes from the user only, while toggled would also fire when refresh calls
        // setChecked.
        connect(control, &QAbstractButton::clicked, this, flip);
        return row(label, control, flip, name);
    };

    // General
    QLineEdit *name = textInput(u"groupNameInput"_s, seed.name, texts.inputProxyGroupName());
    // The name is a plain string in the group, not an optional one, so it cannot use textField and
    // gets its own handler.
    connect(name, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_scope->update([&](ProxyGroup group) {
            group.name = text;
            return group;
        });
    });
    connect(name, &QLineEdit::returnPressed, this, &EditProxyGroupView::save);
    m_typeText->setObjectName(u"groupTypeText"_s);
    m_typeText->setFont(material::TypeScale::font(material::TextStyle::bodyLarge));
    m_iconText->setObjectName(u"groupIconText"_s);
    m_iconText->setMaximumWidth(220);
    const QList<QWidget *> general {
        row(texts.name(), name, {}, u"groupNameRow"_s),
        row(texts.proxyType(), m_typeText, guardedSlot(this, &EditProxyGroupView::chooseType), u"groupTypeRow"_s),
        row(texts.icon(), m_iconText, guardedSlot(this, &EditProxyGroupView::editIcon), u"groupIconRow"_s),
        switchField(texts.hideFromList(), u"groupHidden"_s, &ProxyGroup::hidden),
        switchField(texts.disableUDP(), u"groupDisableUdp"_s, &ProxyGroup::disableUDP),
    };

    // Routes
    auto markHolder = [] {
        // Starts empty but with a layout already in place, because refresh takes the holder's
        // layout and puts the current mark into it.
        auto *holder = new QWidget;
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        return holder;
    };
    m_proxiesMark = markHolder();
    m_providersMark = markHolder();
    auto markWithChevron = [](QWidget *mark) {
        auto *holder = new QWidget;
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(mark);
        auto *chevron = new material::IconButton(material::Icon::chevronRight);
        chevron->setDensity(-3);
        // Lets a tap on the chevron pass through to what lies beneath it, so it opens the page
        // like the rest of the row instead of being swallowed by the button.
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(chevron);
        return holder;
    };
    // Both member rows are kept as fields, since refresh later flags them as faulty when a chosen
    // name is no longer known.
    m_proxiesRow = row(texts.selectProxies(), markWithChevron(m_proxiesMark),
        guardedSlot(this, &EditProxyGroupView::openMembers, GroupMemberKind::proxies), u"groupProxiesRow"_s);
    m_providersRow = row(texts.selectProxyProviders(), markWithChevron(m_providersMark),
        guardedSlot(this, &EditProxyGroupView::openMembers, GroupMemberKind::providers), u"groupProvidersRow"_s);
    const QList<QWidget *> routes {
        m_proxiesRow,
        m_providersRow,
        row(texts.proxyFilter(), textField(u"groupFilterInput"_s, &ProxyGroup::filter), {}, u"groupFilterRow"_s),
        row(texts.excludeProxyFilter(), textField(u"groupExcludeFilterInput"_s, &ProxyGroup::excludeFilter), {},
            u"groupExcludeFilterRow"_s),
        row(texts.excludeType(), textField(u"groupExcludeTypeInput"_s, &ProxyGroup::excludeType), {},
            u"groupExcludeTypeRow"_s),
        row(texts.expectedStatus(), textField(u"groupExpectedStatusInput"_s, &ProxyGroup::expectedStatus), {},
            u"groupExpectedStatusRow"_s),
    };
    QLineEdit *url = textField(u"groupTestUrlInput"_s, &ProxyGroup::url);
    url->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    const QList<QWidget *> other {
        row(texts.testUrl(), url, {}, u"groupTestUrlRow"_s),
        row(texts.maxFailedTimes(), numberField(u"groupMaxFailedTimesInput"_s, &ProxyGroup::maxFailedTimes), {},
            u"groupMaxFailedTimesRow"_s),
        switchField(texts.testWhenUsed(), u"groupLazy"_s, &ProxyGroup::lazy),
        row(texts.testInterval(), numberField(u"groupIntervalInput"_s, &ProxyGroup::interval), {},
            u"groupIntervalRow"_s),
    };

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 20);
    column->setSpacing(0);
    column->addWidget(generateSectionV3(general, texts.general()));
    column->addWidget(generateSectionV3(routes, texts.proxies()));
    column->addWidget(generateSectionV3(other, texts.other()));
    // A new group has nothing stored to remove, so the row is offered for existing groups only.
    if (!m_new) {
        auto *deleteText = new TooltipText(texts.delete_(), material::TextStyle::bodyLarge);
        deleteText->setColorRole(&material::ColorScheme::error);
        DecorationListItem::Props props;
        props.title = deleteText;
        props.onPressed = guardedSlot(this, &EditProxyGroupView::deleteGroup);
        auto *deleteRow = new DecorationListItem(props);
        deleteRow->setObjectName(u"groupDeleteRow"_s);
        column->addWidget(generateSectionV3({ deleteRow }, texts.action()));
    }
    column->addStretch(1);
    QScrollArea *scroll = seeThroughScroll(content);
    fillWith(this, scroll);

    // Fires at once, so refresh runs inside this constructor and fills the labels, switches and
    // marks for the first time. The rows, mark holders and switches must therefore exist by now.
    m_subscriptions.push_back(m_scope->buffer().listen(
        proxyGroupProvider, this, [this](const ProxyGroup &group) { refresh(group); }, StateListen::fireImmediately));
    // The known proxies and providers can change while the group does not, and the marks depend on
    // both. There is no need to fire at once here, as the listener above has just done the first
    // refresh.
    m_subscriptions.push_back(m_scope->container().listen(customOverwriteDateProvider(m_scope->profileId()), this,
        [this](const CustomOverwriteDate &) { refresh(m_scope->group()); }));
}

EditProxyGroupView::~EditProxyGroupView() = default;

// Gives null for a name that was never registered.
QLineEdit *EditProxyGroupView::input(const QString &name) const
{
    return m_inputs.value(name);
}

// Copies the buffer into the widgets that only display it. The text inputs are left out on purpose
// of keeping the cursor in place: their text flows to the buffer and not back, so code that
// changes such a field elsewhere must update the input too.
void EditProxyGroupView::refresh(const ProxyGroup &group)
{
    const AppLocalizations texts = AppLocalizations::current();
    m_typeText->setText(enumName(group.type));
    // An absent icon and an empty one look the same: the "optional" hint in the fainter outline
    // colour.
    const QString icon = group.icon.value_or(QString());
    m_iconText->setText(icon.isEmpty() ? texts.optional() : icon);
    m_iconText->setColorRole(icon.isEmpty() ? &material::ColorScheme::outline : &material::ColorScheme::onSurface);
    const auto setSwitch = [this](const QString &name, const std::optional<bool> &value) {
        if (QAbstractButton *control = m_switches.value(name)) {
            // Keeps the switch from announcing a change that merely mirrors the buffer.
            const QSignalBlocker blocker(control);
            control->setChecked(value.value_or(false));
        }
    };
    setSwitch(u"groupHidden"_s, group.hidden);
    setSwitch(u"groupDisableUdp"_s, group.disableUDP);
    setSwitch(u"groupLazy"_s, group.lazy);

    const CustomOverwriteDate known = m_scope->container().read(customOverwriteDateProvider(m_scope->profileId()));
    // Replaces the mark in a holder. An unknown name wins over everything, then the include flag,
    // then the count: with two proxies chosen of which one is unknown, the warning shows even if
    // all proxies are included; with both known and no flag, the badge shows 2.
    auto fillMark
        = [&](QWidget *holder, QWidget *row, bool valid, bool includeAll, qsizetype count, const QString &abnormal) {
              auto *layout = holder->layout();
              // takeAt hands the layout item over to the caller and does not delete the widget
              // inside it, so both have to be deleted or old marks would pile up.
              while (QLayoutItem *item = layout->takeAt(0)) {
                  delete item->widget();
                  delete item;
              }
              QWidget *mark = nullptr;
              if (!valid) {
                  mark = new InfoMessageButton(abnormal, m_scope->services().global);
              } else if (includeAll) {
                  mark = new GroupCheckIcon;
              } else {
                  auto *card = new GroupNumberCard;
                  card->setText(QString::number(count));
                  mark = card;
              }
              mark->setMinimumSize(mark->sizeHint());
              layout->addWidget(mark);
              // A widget added to a parent already on screen is not visible straight away, and
              // layouts leave hidden widgets out of their size. It is shown before the loop below
              // so that the new sizes include it.
              mark->setVisible(true);
              // The row's control area was laid out around the previous mark.
              for (QWidget *widget = holder; widget && widget != row; widget = widget->parentWidget())
                  widget->updateGeometry();
              // The cast holds because both rows passed in come from the row builder in the
              // constructor, which creates this type.
              static_cast<DecorationListItem *>(row)->setError(!valid);
          };
    const QStringList proxies = group.proxies.value_or(QStringList());
    const QStringList use = group.use.value_or(QStringList());
    // True for an empty list, so a group without chosen proxies gets a plain 0 and no warning. The
    // same goes for the providers below.
    const bool proxiesValid = std::all_of(
        proxies.begin(), proxies.end(), [&](const QString &name) { return known.ruleTargets.contains(name); });
    const bool useValid
        = std::all_of(use.begin(), use.end(), [&](const QString &name) { return known.proxyProviders.contains(name); });
    fillMark(m_proxiesMark, m_proxiesRow, proxiesValid, group.includeAllProxies.value_or(false), proxies.size(),
        texts.proxyDetectedAbnormal());
    fillMark(m_providersMark, m_providersRow, useValid, group.includeAllProviders.value_or(false), use.size(),
        texts.proxyProviderDetectedAbnormal());
}

// Closes only after a successful save; a refused one leaves the page open under the message with
// the edits kept.
void EditProxyGroupView::save()
{
    if (saveProxyGroup(*m_scope))
        safeNestedPop(this);
}

QCoro::Task<> EditProxyGroupView::chooseType()
{
    // The view may be destroyed while the dialog is open. After the wait it is reached through
    // this pointer, once that has been checked, and not through this.
    QPointer<EditProxyGroupView> self(this);
    GlobalState *global = m_scope->services().global;
    if (!global)
        co_return;
    QVariantList options;
    // The types offered, in the order shown. The dialog deals in their names, which are turned
    // back into a GroupType after the choice.
    for (const GroupType type :
        { GroupType::Selector, GroupType::URLTest, GroupType::Fallback, GroupType::LoadBalance, GroupType::Relay })
        options.append(enumName(type));
    const QString current = enumName(m_scope->group().type);
    auto showing = global->ui().showCommonDialog(
        [options, current](QWidget *parent) -> QWidget * {
            auto *dialog = new OptionsDialog(
                AppLocalizations::current().proxyType(), options, current,
                [](const QVariant &option) { return option.toString(); }, parent);
            dialog->setObjectName(u"groupTypeDialog"_s);
            return dialog;
        },
        true);
    const QVariant chosen = co_await std::move(showing);
    // An invalid answer means nothing was chosen, and the type stays as it was.
    if (!self || !chosen.isValid())
        co_return;
    const std::optional<GroupType> type = enumFromName<GroupType>(chosen.toString());
    if (!type)
        co_return;
    self->m_scope->update([&](ProxyGroup group) {
        group.type = *type;
        return group;
    });
}

QCoro::Task<> EditProxyGroupView::editIcon()
{
    QPointer<EditProxyGroupView> self(this);
    // Holds the scope for as long as the icon page is open, independently of the view.
    std::shared_ptr<ProxyGroupSheetScope> scope = m_scope;
    IconEditServices services;
    services.database = scope->container().services().database;
    services.debouncer = scope->services().debouncer;
    services.icons = scope->services().icons;
    auto pushing = scope->push(iconEditPage(services, scope->group().icon.value_or(QString())));
    const QVariant result = co_await std::move(pushing);
    // An invalid result leaves the icon unchanged. An empty string is still a valid QVariant, so
    // coming back with an emptied address clears the icon.
    if (!self || !result.isValid())
        co_return;
    const QString icon = result.toString();
    scope->update([&](ProxyGroup group) {
        group.icon = icon;
        return group;
    });
}

// The page is given the shared scope itself, so unlike the icon page its result is not needed and
// is dropped.
void EditProxyGroupView::openMembers(GroupMemberKind kind)
{
    QCoro::connect(m_scope->push(editGroupMembersPage(m_scope, kind)), this, [](const QVariant &) {});
}

QCoro::Task<> EditProxyGroupView::deleteGroup()
{
    QPointer<EditProxyGroupView> self(this);
    std::shared_ptr<ProxyGroupSheetScope> scope = m_scope;
    auto asking = groupAsk(scope->services().global, AppLocalizations::current().confirmDeleteProxyGroup(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    // Only an explicit yes goes on. Without global state groupAsk answers with nothing, so the
    // group is kept.
    if (answer != std::optional<bool>(true) || !self)
        co_return;
    // The group the sheet was opened on, by its stored name: the name field
    // may hold an unsaved rename, even one onto another group's name.
    ProxyGroups &groups = scope->container().notifier(proxyGroupsProvider(scope->profileId()));
    // A copy of the list, so the element found below, and the name passed to del, stay valid while
    // the container removes its own entry.
    const QList<ProxyGroup> held = groups.list().get();
    const GroupId origin = scope->originId();
    const auto stored
        = std::find_if(held.begin(), held.end(), [origin](const ProxyGroup &group) { return group.id == origin; });
    // If the group has gone from the container in the meantime there is nothing to delete, but the
    // page is still closed.
    if (stored != held.end())
        groups.del(stored->name);
    safeNestedPop(self);
}

// Must be created with new: further down it becomes a child of the sheet it builds, and is deleted
// along with it.
AddOrEditProxyGroupNestedSheet::AddOrEditProxyGroupNestedSheet(
    CustomGroupServices services, ProfileId profileId, const ProxyGroup &seed)
    : m_scope(std::make_shared<ProxyGroupSheetScope>(std::move(services), profileId, seed))
    , m_origin(seed)
{
    setObjectName(u"proxyGroupSheet"_s);
    // The duplicate-name check needs the profile's groups loaded.
    m_groupsHold = m_scope->container().listen(
        proxyGroupsProvider(profileId), this, [](const AsyncValue<SharedList<ProxyGroup>> &) {});
    auto *editor = new EditProxyGroupView(m_scope);
    m_editor = editor;
    const AppLocalizations texts = AppLocalizations::current();
    AdaptiveSheetScaffold::Options options;
    options.title = editor->isNewGroup() ? texts.addProxyGroup() : texts.editProxyGroup();
    IconButtonData saveAction;
    saveAction.icon = static_cast<char32_t>(material::Icon::save);
    // The button belongs to the sheet's header and not to the editor, so it checks that the editor
    // still exists before saving.
    saveAction.onPressed = [target = QPointer<EditProxyGroupView>(editor)] {
        if (target)
            target->save();
    };
    options.actions = { saveAction };
    auto *sheet = new PagedSheet(new AdaptiveSheetScaffold(editor, options));
    sheet->setObjectName(u"proxyGroupPagedSheet"_s);
    m_sheet = sheet;
    setParent(sheet);
    // The scope learns of the sheet only now because each needs the one before it: the editor is
    // built on the scope, and the sheet on the editor.
    m_scope->setSheet(sheet);
    GlobalState *global = m_scope->services().global;
    // Reduces the answer to yes or no for the sheet; a dialog without an answer counts as no.
    sheet->setAsk([global](const QString &message) -> QCoro::Task<bool> {
        auto asking = groupAsk(global, message, true);
        const std::optional<bool> answer = co_await std::move(asking);
        co_return answer == std::optional<bool>(true);
    });
    // The callbacks below hold the scope and a copy of the starting group, so they do not reach
    // back into this object.
    std::shared_ptr<ProxyGroupSheetScope> scope = m_scope;
    const ProxyGroup origin = m_origin;
    sheet->setEditing({
        [scope, origin] {
            scope->flushPending();
            // Compares the whole group with the one the sheet opened on, so a change that is
            // undone does not count: a name taken from "A" to "AB" and back to "A" leaves nothing
            // to save.
            return scope->group() != origin;
        },
        [scope] { return saveProxyGroup(*scope); },
    });
}

AddOrEditProxyGroupNestedSheet::~AddOrEditProxyGroupNestedSheet() = default;

// Waits until the sheet is done and passes its result on; if the sheet is already gone the result
// is invalid. This object is a child of the sheet and may be deleted during the wait, so only
// locals are used after it.
QCoro::Task<QVariant> AddOrEditProxyGroupNestedSheet::open(QWidget *context, bool narrow)
{
    QPointer<PagedSheet> sheet = m_sheet;
    if (!sheet)
        co_return QVariant();
    auto opening = sheet->open(context, narrow);
    QVariant result = co_await std::move(opening);
    co_return result;
}

// Null once the sheet has been destroyed.
material::PageStack *AddOrEditProxyGroupNestedSheet::stack() const
{
    return m_sheet ? m_sheet->stack() : nullptr;
}

// Leaving can end in the sheet, and this object with it, being destroyed, so the pointer is copied
// first and no member is touched after the wait. handleOutsideTap follows the same pattern.
QCoro::Task<> AddOrEditProxyGroupNestedSheet::handleBack()
{
    QPointer<PagedSheet> sheet = m_sheet;
    if (!sheet)
        co_return;
    auto leaving = sheet->handleBack();
    co_await std::move(leaving);
}

QCoro::Task<> AddOrEditProxyGroupNestedSheet::handleOutsideTap()
{
    QPointer<PagedSheet> sheet = m_sheet;
    if (!sheet)
        co_return;
    auto leaving = sheet->handleOutsideTap();
    co_await std::move(leaving);
}
