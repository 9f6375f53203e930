/*
 * Lists a profile's custom proxy groups, opens a sheet to add or edit one, and reorders them by
 * dragging a handle after a long press. One subscription supplies the groups and the names they
 * may refer to, and rebuild() turns them into rows. During a drag a floating copy follows the
 * pointer while the hidden original moves through the layout as a gap. The event filter drives
 * this: press, hold timer, lift, moves, then a release that asks the groups' notifier for the new
 * order. Rebuilding is put off while a handle is pressed or dragged, because it deletes the rows.
 */
#include "views/profiles/overwrite/custom/CustomProxyGroupsView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <utility>

#include "controls/Button.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "motion/Motion.h"
#include "providers/OverrideEditorState.h"
#include "providers/RuntimeState.h"
#include "providers/StoredLists.h"
#include "theme/TypeScale.h"
#include "views/profiles/overwrite/custom/CustomContent.h"
#include "views/profiles/overwrite/custom/ProxyGroupEditor.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonScaffold.h"
#include "widgets/Effects.h"
#include "widgets/FillWith.h"
#include "widgets/ListItem.h"
#include "widgets/NullStatus.h"
#include "widgets/ScrollAreas.h"
#include "widgets/TargetIcon.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    // How long a handle must stay pressed before its row lifts.
    constexpr int groupsHoldMs = 400;
    constexpr std::chrono::milliseconds groupsLiftDuration { 200 };

    // A group is valid when each name in `proxies` is a known rule target and each name in `use` a
    // known provider. Absent or empty lists pass, so a new group without members is valid, while
    // one unknown name marks the whole row as an error.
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
    // The order matters: rebuild() selects index 0 for the empty notice and index 1 for the list.
    m_stack->addWidget(empty);
    m_stack->addWidget(m_scroll);
    m_scaffold->setBody(body);

    // Fires at once and so calls rebuild() within the constructor; the stack, the scroll area and
    // the list column must be set up before this point.
    m_subscriptions.push_back(container->listenSelected(
        customOverwriteDateProvider(profileId), [](const CustomOverwriteDate &known) { return known; }, this,
        [this](const CustomOverwriteDate &known) {
            // Stored before rebuild(), which checks each group against these names.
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
        // Remembered so that a release without a drag can catch up; the release after a drag
        // rebuilds in any case.
        m_rebuildPending = true;
        return;
    }
    m_rebuildPending = false;
    // The lists hold plain pointers to the widgets deleted below, so they are emptied first.
    // Afterwards both run parallel to m_groups, index for index.
    m_rows.clear();
    m_rowHosts.clear();
    // takeAt() only detaches an item, so widget and item are deleted by hand; for the closing
    // stretch the widget is null, which delete accepts. Deletion is immediate, so this must not
    // run from inside an event of one of the rows.
    while (QLayoutItem *item = m_listColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        QWidget *item = groupRow(i, true);
        auto *positioned = new ItemPositionProvider(itemPositionAt(i, m_groups.size()), item);
        auto *padded = new QWidget;
        auto *paddedLayout = new QVBoxLayout(padded);
        paddedLayout->setContentsMargins(16, 0, 16, 0);
        paddedLayout->addWidget(positioned);
        // A lifted row leaves its gap behind.
        QSizePolicy policy = padded->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        padded->setSizePolicy(policy);
        m_listColumn->addWidget(padded);
        m_rows.append(item);
        m_rowHosts.append(padded);
    }
    m_listColumn->addStretch(1);
    m_stack->setCurrentIndex(m_groups.isEmpty() ? 0 : 1);
}

// Builds the row for the list and, with `inList` false, the look-alike that floats during a drag.
// That copy gets no event filter and no press action, so it cannot start a drag or open the
// editor.
QWidget *CustomProxyGroupsView::groupRow(qsizetype index, bool inList)
{
    // Two text lines plus 16: line heights of 24 and 20, for example, give 60. The fixed height
    // makes the floating copy match the row it stands for.
    const int rowHeight = material::TypeScale::lineHeight(material::TextStyle::bodyLarge)
        + material::TypeScale::lineHeight(material::TextStyle::bodyMedium) + 16;
    // A copy, which the press action below captures, so a click does not depend on m_groups still
    // holding the same entry at this index.
    const ProxyGroup group = m_groups.at(index);
    const bool valid = groupIsValid(m_data, group);
    auto *icon = new CommonTargetIcon(m_services.icons, group.icon.value_or(QString()), 32);
    icon->setFixedSize(32, 32);
    auto *trailing = new QWidget;
    auto *trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(0);
    if (!valid) {
        auto *info = new InfoMessageButton(AppLocalizations::current().proxyGroupDetectedAbnormal(), m_services.global);
        trailingRow->addWidget(info);
    }
    auto *handle = new material::IconButton(material::Icon::dragHandle);
    handle->setObjectName(u"proxyGroupDragHandle"_s);
    handle->setDensity(-2);
    if (inList) {
        // The event filter reads this index back to know which row was pressed. It fits the
        // current order because a rebuild creates the handles anew.
        handle->setProperty("groupIndex", static_cast<int>(index));
        handle->installEventFilter(this);
    } else {
        handle->setObjectName(u"proxyGroupDragProxyHandle"_s);
    }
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
    if (inList)
        props.onPressed = [this, group] { openEdit(group); };
    auto *item = new DecorationListItem(props);
    item->setObjectName(u"proxyGroupRow"_s);
    item->setProperty("valid", valid);
    item->setFixedHeight(rowHeight);
    return item;
}

// Expects m_dragFrom to be set already, as placeDragProxy() works out slots only during a drag. An
// index outside the rows is ignored.
void CustomProxyGroupsView::liftRow(int index, int pointerY)
{
    if (index < 0 || index >= m_rows.size())
        return;
    QWidget *row = m_rows.at(index);
    QWidget *gap = m_rowHosts.value(index);
    // The same row again, for the same group, index and count.
    auto *decorated = new ProxyDecoratorProvider(groupRow(index, false), m_listHost);
    decorated->setObjectName(u"proxyGroupDragProxy"_s);
    // Measured in the list's coordinates, the same ones pointerInList() returns.
    m_dragBase = QRect(row->mapTo(m_listHost, QPoint(0, 0)), row->size());
    // Keeps the grabbed spot under the pointer: a row at 120 pressed at 150 gives 30, so a pointer
    // at 200 puts the row's top at 170.
    m_dragGrab = pointerY - m_dragBase.top();
    m_dragProxy = decorated;
    m_dragLift = 0;
    m_dragSlot = index;
    // Placed before it is shown, so it does not appear first at the list's corner.
    placeDragProxy(pointerY);
    decorated->show();
    decorated->raise();
    if (gap)
        gap->hide();
    // Owned by the floating row, so it ends with it. Each step repeats the last pointer position,
    // which lets the row grow even while the pointer rests.
    auto *lift = new QVariantAnimation(decorated);
    lift->setStartValue(0.0);
    lift->setEndValue(1.0);
    // At least 1 ms, also when the scaled duration comes down to 0.
    lift->setDuration(std::max(1, material::Motion::scaled(groupsLiftDuration)));
    connect(lift, &QVariantAnimation::valueChanged, decorated, [this](const QVariant &value) {
        m_dragLift = value.toReal();
        placeDragProxy(m_dragPointerY);
    });
    lift->start(QAbstractAnimation::DeleteWhenStopped);
}

void CustomProxyGroupsView::placeDragProxy(int pointerY)
{
    // Recorded even without a floating row, since the lift animation reads it on each step.
    m_dragPointerY = pointerY;
    if (!m_dragProxy)
        return;
    // Follows the pointer within the list, growing about its centre as it lifts.
    const int top = std::clamp(pointerY - m_dragGrab, 0, std::max(0, m_listHost->height() - m_dragBase.height()));
    const qreal scale = commonProxyDecoratorScale(m_dragLift);
    const QSizeF size = QSizeF(m_dragBase.size()) * scale;
    // QRect::center() gives whole pixels: from x 0 a width of 301 yields 150, and the added half
    // reaches the true middle, 150.5.
    const QPointF centre(m_dragBase.center().x() + 0.5, top + m_dragBase.height() / 2.0);
    m_dragProxy->setGeometry(QRectF(centre - QPointF(size.width(), size.height()) / 2, size).toAlignedRect());
    // The other rows make room where the dragged one would land: the slot
    // counts the rows whose middle lies above the dragged row's.
    if (!m_dragFrom)
        return;
    QWidget *gap = m_rowHosts.value(*m_dragFrom);
    // Counted without the dragged row itself. Of rows 0 to 3, dragging row 1 below the middle of
    // row 2 leaves rows 0 and 2 above it, so the slot is 2 and the layout becomes 0, 2, 1, 3.
    int slot = 0;
    for (QWidget *host : std::as_const(m_rowHosts))
        if (host != gap && host->geometry().center().y() < centre.y())
            ++slot;
    // Most moves stay within the same slot and leave the layout alone.
    if (slot == m_dragSlot || !gap)
        return;
    m_dragSlot = slot;
    // Removed before it is inserted, because the slot was counted without it. The highest slot
    // still lies before the closing stretch.
    m_listColumn->removeWidget(gap);
    m_listColumn->insertWidget(slot, gap);
}

void CustomProxyGroupsView::dropDragProxy()
{
    if (m_dragProxy)
        m_dragProxy->deleteLater();
    // Cleared at once although the widget is deleted later, so a remaining animation step finds no
    // row to place.
    m_dragProxy = nullptr;
    for (QWidget *host : std::as_const(m_rowHosts))
        host->show();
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

// `newIndex` is an insertion point counted with the row still in its old place. For row 1 both 1
// and 2 therefore mean where it already is, and nothing is stored.
void CustomProxyGroupsView::moveGroup(int oldIndex, int newIndex)
{
    if (oldIndex == newIndex || oldIndex + 1 == newIndex)
        return;
    m_services.container->notifier(proxyGroupsProvider(m_profileId)).order(oldIndex, newIndex);
}

int CustomProxyGroupsView::pointerInList(const QWidget *handle, const QEvent *event) const
{
    // From the handle's own coordinates: the handle holds the pointer's grab.
    return handle->mapTo(m_listHost, static_cast<const QMouseEvent *>(event)->position().toPoint()).y();
}

// Handles only the list's drag handles. m_pressedHandle covers the time from press to release, and
// m_dragFrom is set once the hold time has passed and the row is lifted.
bool CustomProxyGroupsView::eventFilter(QObject *watched, QEvent *event)
{
    auto *handle = qobject_cast<QWidget *>(watched);
    if (!handle || handle->objectName() != "proxyGroupDragHandle"_L1)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        // A drag starts after a long press on the handle.
        const int index = handle->property("groupIndex").toInt();
        m_pressedHandle = index;
        m_dragPointerY = pointerInList(handle, event);
        // The timer is not cancelled. A release empties m_pressedHandle and a press on another
        // handle changes it, and in both cases the comparison stops the lift.
        QTimer::singleShot(groupsHoldMs, this, [this, index] {
            if (m_pressedHandle != index)
                return;
            m_dragFrom = index;
            liftRow(index, m_dragPointerY);
        });
        // The press goes on to the button, which then holds the mouse grab and receives the moves
        // that follow.
        return false;
    }
    // Before the lift a move only updates the position, so the row lifts where the pointer is by
    // then. During a drag the move is consumed.
    if (event->type() == QEvent::MouseMove && (m_pressedHandle || m_dragFrom)) {
        const int y = pointerInList(handle, event);
        if (m_dragFrom)
            placeDragProxy(y);
        else
            m_dragPointerY = y;
        return m_dragFrom.has_value();
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        // Emptied first, as rebuild() refuses to run while it is set. The rebuild waits for the
        // event loop because it would delete the handle whose release is being handled here.
        m_pressedHandle.reset();
        if (!m_dragFrom && m_rebuildPending)
            QTimer::singleShot(0, this, [this] { rebuild(); });
    }
    if (event->type() == QEvent::MouseButtonRelease && m_dragFrom) {
        // Takes in the final position before the slot is read, in case the pointer moved since the
        // last move event.
        placeDragProxy(pointerInList(handle, event));
        const int from = *m_dragFrom;
        const int slot = m_dragSlot;
        // Reset before the deferred step, since rebuild() would otherwise postpone itself again;
        // the values it needs are copied above.
        m_dragFrom.reset();
        dropDragProxy();
        // Dropped where the gap is; a move down counts the row still in place.
        QTimer::singleShot(0, this, [this, from, slot] {
            // From 1 to slot 2 becomes moveGroup(1, 3), since the row itself still counts; from 2
            // to slot 0 stays moveGroup(2, 0). An unchanged slot passes equal indexes and stores
            // nothing.
            moveGroup(from, slot > from ? slot + 1 : slot);
            // Runs even if nothing moved, so the rows again match m_groups and a postponed rebuild
            // is made up for.
            rebuild();
        });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
