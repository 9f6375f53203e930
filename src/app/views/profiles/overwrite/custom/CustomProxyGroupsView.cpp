#include "views/profiles/overwrite/custom/CustomProxyGroupsView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "providers/OverrideEditorState.h"
#include "providers/RuntimeState.h"
#include "providers/StoredLists.h"
#include "theme/TypeScale.h"
#include "views/profiles/overwrite/custom/ProxyGroupEditor.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/ListItem.h"
#include "widgets/NullStatus.h"
#include "widgets/ScrollAreas.h"
#include "widgets/TargetIcon.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int groupsHoldMs = 400;

    bool groupIsValid(const CustomOverwriteDate &data, const ProxyGroup &group)
    {
        const QStringList proxies = group.proxies.value_or(QStringList());
        const QStringList use = group.use.value_or(QStringList());
        return std::all_of(
                   proxies.begin(), proxies.end(), [&](const QString &name) { return data.ruleTargets.contains(name); })
            && std::all_of(
                use.begin(), use.end(), [&](const QString &name) { return data.proxyProviders.contains(name); });
    }
}

CustomProxyGroupsView::CustomProxyGroupsView(CustomGroupServices services, ProfileId profileId, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_profileId(profileId)
    , m_scaffold(new CommonScaffold)
    , m_stack(new QStackedLayout)
    , m_listHost(new QWidget)
    , m_listColumn(new QVBoxLayout(m_listHost))
{
    setObjectName(u"customProxyGroupsView"_s);
    StateContainer *container = m_services.container;
    const AppLocalizations texts = AppLocalizations::current();
    fillWith(this, m_scaffold);
    m_scaffold->setTitle(texts.proxyGroup());
    auto *add = new material::Button(texts.add(), material::ButtonVariant::filled);
    add->setObjectName(u"proxyGroupsAddButton"_s);
    add->setDensity(-3);
    connect(add, &QAbstractButton::clicked, this, &CustomProxyGroupsView::openAdd);
    auto *actions = new QWidget;
    auto *actionsRow = new QHBoxLayout(actions);
    actionsRow->setContentsMargins(0, 0, 8, 0);
    actionsRow->addWidget(add);
    m_scaffold->setActions({ actions });

    auto *body = new QWidget;
    body->setLayout(m_stack);
    auto *empty = new NullStatus(texts.proxyGroupEmpty(), new EmptyIllustration(EmptyIllustration::Kind::data));
    empty->setObjectName(u"proxyGroupsEmpty"_s);
    m_scroll = seeThroughScroll(m_listHost);
    m_scroll->setObjectName(u"proxyGroupsList"_s);
    m_listColumn->setContentsMargins(0, 12, 0, 24);
    m_listColumn->setSpacing(0);
    m_stack->addWidget(empty);
    m_stack->addWidget(m_scroll);
    m_scaffold->setBody(body);

    m_subscriptions.push_back(container->listenSelected(
        customOverwriteDateProvider(profileId), [](const CustomOverwriteDate &known) { return known; }, this,
        [this](const CustomOverwriteDate &known) {
            m_data = known;
            m_groups = known.proxyGroups;
            rebuild();
        },
        StateListen::fireImmediately));
}

CustomProxyGroupsView::~CustomProxyGroupsView() = default;

QList<QWidget *> CustomProxyGroupsView::rows() const
{
    return m_rows;
}

ProxyGroup CustomProxyGroupsView::newGroupTemplate()
{
    ProxyGroup group;
    group.id = GroupId(-1);
    group.name = QString();
    group.type = GroupType::Selector;
    return group;
}

void CustomProxyGroupsView::rebuild()
{
    // The pressed handle stays until it is released.
    if (m_pressedHandle || m_dragFrom) {
        m_rebuildPending = true;
        return;
    }
    m_rebuildPending = false;
    m_rows.clear();
    while (QLayoutItem *item = m_listColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const int rowHeight = material::TypeScale::lineHeight(material::TextStyle::bodyLarge)
        + material::TypeScale::lineHeight(material::TextStyle::bodyMedium) + 16;
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        const ProxyGroup group = m_groups.at(i);
        const bool valid = groupIsValid(m_data, group);
        auto *icon = new CommonTargetIcon(m_services.icons, group.icon.value_or(QString()), 32);
        icon->setFixedSize(32, 32);
        auto *trailing = new QWidget;
        auto *trailingRow = new QHBoxLayout(trailing);
        trailingRow->setContentsMargins(0, 0, 0, 0);
        trailingRow->setSpacing(0);
        if (!valid) {
            auto *info = new material::IconButton(material::Icon::info);
            info->setObjectName(u"infoMessageButton"_s);
            info->setDensity(-3);
            GlobalState *global = m_services.global;
            connect(info, &QAbstractButton::clicked, this, [global] {
                if (!global)
                    return;
                const AppLocalizations l10n = AppLocalizations::current();
                QCoro::connect(
                    global->ui().showMessage(l10n.tip(), l10n.proxyGroupDetectedAbnormal(), l10n.confirm(), false),
                    global->hasContainer() ? static_cast<QObject *>(&global->container()) : nullptr,
                    [](const std::optional<bool> &) {});
            });
            trailingRow->addWidget(info);
        }
        auto *handle = new material::IconButton(material::Icon::dragHandle);
        handle->setObjectName(u"proxyGroupDragHandle"_s);
        handle->setProperty("groupIndex", static_cast<int>(i));
        handle->setDensity(-2);
        handle->installEventFilter(this);
        trailingRow->addWidget(handle);

        auto *title = new TooltipText(group.name, material::TextStyle::bodyLarge);
        title->setObjectName(u"proxyGroupName"_s);
        auto *subtitle = new TooltipText(enumName(group.type), material::TextStyle::bodyMedium);
        DecorationListItem::Props props;
        props.title = title;
        props.subtitle = subtitle;
        props.leading = icon;
        props.trailing = trailing;
        props.horizontalTitleGap = 8;
        props.padding = QMargins(16, 0, 8, 0);
        props.isError = !valid;
        props.onPressed = [this, group] { openEdit(group); };
        auto *item = new DecorationListItem(props);
        item->setObjectName(u"proxyGroupRow"_s);
        item->setProperty("valid", valid);
        item->setFixedHeight(rowHeight);
        auto *positioned = new ItemPositionProvider(itemPositionAt(i, m_groups.size()), item);
        auto *padded = new QWidget;
        auto *paddedLayout = new QVBoxLayout(padded);
        paddedLayout->setContentsMargins(16, 0, 16, 0);
        paddedLayout->addWidget(positioned);
        m_listColumn->addWidget(padded);
        m_rows.append(item);
    }
    m_listColumn->addStretch(1);
    m_stack->setCurrentIndex(m_groups.isEmpty() ? 0 : 1);
}

void CustomProxyGroupsView::openAdd()
{
    openSheetFor(newGroupTemplate());
}

void CustomProxyGroupsView::openEdit(const ProxyGroup &group)
{
    openSheetFor(group);
}

void CustomProxyGroupsView::openSheetFor(const ProxyGroup &seed)
{
    auto *sheet = new AddOrEditProxyGroupNestedSheet(m_services, m_profileId, seed);
    m_sheet = sheet;
    // The list follows the groups container; the sheet's result is not used.
    QCoro::connect(sheet->open(this, m_services.container->read(isMobileViewProvider)), this, [](const QVariant &) {});
}

void CustomProxyGroupsView::moveGroup(int oldIndex, int newIndex)
{
    if (oldIndex == newIndex || oldIndex + 1 == newIndex)
        return;
    m_services.container->notifier(proxyGroupsProvider(m_profileId)).order(oldIndex, newIndex);
}

bool CustomProxyGroupsView::eventFilter(QObject *watched, QEvent *event)
{
    auto *handle = qobject_cast<QWidget *>(watched);
    if (!handle || handle->objectName() != "proxyGroupDragHandle"_L1)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        // A drag starts after a long press on the handle.
        const int index = handle->property("groupIndex").toInt();
        m_pressedHandle = index;
        QTimer::singleShot(groupsHoldMs, this, [this, index] {
            if (m_pressedHandle == index)
                m_dragFrom = index;
        });
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        m_pressedHandle.reset();
        if (!m_dragFrom && m_rebuildPending)
            QTimer::singleShot(0, this, [this] { rebuild(); });
    }
    if (event->type() == QEvent::MouseButtonRelease && m_dragFrom) {
        const int from = *m_dragFrom;
        m_dragFrom.reset();
        const int y = m_listHost->mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint()).y();
        int gap = static_cast<int>(m_rows.size());
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            const QWidget *row = m_rows.at(i);
            const int centre = row->mapTo(m_listHost, row->rect().center()).y();
            if (y < centre) {
                gap = static_cast<int>(i);
                break;
            }
        }
        QTimer::singleShot(0, this, [this, from, gap] {
            moveGroup(from, gap);
            if (m_rebuildPending)
                rebuild();
        });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
