/*
 * Shows the permission row, the header and the list of excluded Wi-Fi names, and turns clicks into
 * changes of the container. The names and the permission live in the container, while the
 * selection is kept in the view only. A handler computes the next list with OnDemandLogic and
 * stores it; the listeners set up in the constructor then schedule a rebuild that replaces the
 * whole body. Handlers that change the selection schedule that rebuild themselves.
 */
#include "views/advanced/OnDemandView.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include "actions/UiHost.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "views/advanced/OnDemandLogic.h"
#include "views/advanced/SettingRows.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/GuardedSlot.h"
#include "widgets/InputDialogs.h"
#include "widgets/InputEditorPages.h"
#include "widgets/ListItem.h"
#include "widgets/NullStatus.h"
#include "widgets/ScrollAreas.h"
#include "widgets/ScrollColumn.h"
#include "widgets/SmallButton.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    // Runs one add or edit dialog to its end and stores the result. The view and the container are
    // held through QPointer because either may be destroyed while the dialog is open; the
    // arguments are taken by value so that they last across the wait.
    QCoro::Task<> onDemandEdit(
        QPointer<OnDemandView> view, StateContainer *container, UiHost *ui, std::optional<QString> ssid)
    {
        const AppLocalizations texts = AppLocalizations::current();
        QPointer<StateContainer> state(container);
        InputDialog::Props props;
        props.title = ssid ? texts.editSsid() : texts.addSsid();
        props.value = ssid.value_or(QString());
        props.maxLength = OnDemandLogic::maxSsidLength;
        props.validateOnInteraction = true;
        // The validator reads the list at each call, so it judges the text against the names
        // stored at that moment. It captures no view, only the guarded container and a copy of the
        // SSID.
        props.validator = [state, ssid](const QString &text) -> std::optional<QString> {
            if (!state)
                return std::nullopt;
            return OnDemandLogic::validate(*state->read(excludeSSIDsProvider), text, ssid);
        };
        auto showing = SettingRows::askText(*ui, props, u"ssidInputDialog"_s);
        const QVariant result = co_await std::move(showing);
        // An invalid result means that no text came back, and the list stays untouched.
        if (!view || !state || !result.isValid() || !result.canConvert<QString>())
            co_return;
        const QString text = result.toString();
        // The list may have changed while the dialog was open.
        const QStringList current = *state->read(excludeSSIDsProvider);
        // A text that passed in the dialog can be a duplicate by now; it is then dropped without a
        // message.
        if (OnDemandLogic::validate(current, text, ssid))
            co_return;
        // An edit that leaves the name as it was yields no list, so nothing is written.
        if (const std::optional<QStringList> next = OnDemandLogic::addOrUpdate(current, ssid, text))
            state->notifier(excludeSSIDsProvider).setValue(SharedTextList(*next));
    }
}

OnDemandView::OnDemandView(StateContainer &container, WifiNameService *wifi, UiHost &ui, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_wifi(wifi)
    , m_ui(ui)
    , m_scaffold(new CommonScaffold(this))
{
    setObjectName(u"onDemandView"_s);
    m_scaffold->setTitle(AppLocalizations::current().onDemand());
    fillWith(this, m_scaffold);
    const auto later = [this] {
        // Rebuilt from the event loop: the change may come from a row being replaced.
        QTimer::singleShot(0, this, [this] { rebuild(); });
    };
    // The selection must stay a subset of the stored list, since the header decides by it whether
    // to offer delete or add. With a and b selected and b gone from the list, only a stays
    // selected. After an edit, the old name drops out the same way.
    m_subscriptions.push_back(m_container.listen(excludeSSIDsProvider, this, [this, later](const SharedTextList &list) {
        // Entries gone from the list leave the selection too.
        const QSet<QString> present(list->cbegin(), list->cend());
        m_selection.intersect(present);
        later();
    }));
    // The permission is reduced to granted or not, the one distinction permissionSection draws.
    // Denied and permanently denied look the same on the page.
    m_subscriptions.push_back(m_container.listenSelected(
        locationPermissionsProvider, [](const WifiSsidPermission &p) { return p == WifiSsidPermission::granted; }, this,
        [later](const bool &) { later(); }));
    rebuild();
}

// Builds all widgets anew from the container and m_selection, so no widget has to be updated in
// place. Pointers to rows or buttons must not be kept across a call.
void OnDemandView::rebuild()
{
    const ScrollColumn list = scrollColumn(QMargins(0, 0, 0, 80));
    list.scroll->setObjectName(u"onDemandScrollArea"_s);
    list.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list.column->addWidget(permissionSection());
    list.column->addWidget(ssidHeader());
    list.column->addWidget(ssidList());
    list.column->addStretch(1);
    m_scaffold->setBody(list.scroll);
}

QWidget *OnDemandView::permissionSection()
{
    const AppLocalizations texts = AppLocalizations::current();
    const bool granted = m_container.read(locationPermissionsProvider) == WifiSsidPermission::granted;
    auto *button = smallButton(granted ? texts.authorized() : texts.tapToAuthorize(), material::ButtonVariant::filled,
        u"locationPermissionButton"_s);
    // The button stays clickable in both states; once the permission is granted, the request
    // returns without asking.
    if (!granted) {
        button->setContainerColorRole(&material::ColorScheme::error);
        button->setContentColorRole(&material::ColorScheme::onError);
    }
    connect(button, &QAbstractButton::clicked, this, [this] { handleRequestLocationPermission(); });
    DecorationListItem::Props props;
    props.title = ListItem::titleText(texts.locationPermission());
    props.subtitle = ListItem::subtitleText(texts.locationPermissionDesc());
    props.trailing = button;
    auto *row = new DecorationListItem(props);
    row->setObjectName(u"locationPermissionItem"_s);
    auto *section = generateSectionV3({ row }, texts.prerequisites());
    section->setContentsMargins(16, 0, 16, 0);
    return section;
}

// A non-empty selection swaps the add button for delete and select all, so adding is possible
// again only after the selection is cleared.
QWidget *OnDemandView::ssidHeader()
{
    const AppLocalizations texts = AppLocalizations::current();
    QList<QWidget *> actions;
    if (!m_selection.isEmpty()) {
        auto *remove = new material::IconButton(material::Icon::delete_, material::IconButtonVariant::tonal);
        remove->setObjectName(u"ssidDeleteButton"_s);
        remove->setDensity(-2);
        connect(remove, &QAbstractButton::clicked, this, [this] { handleDelete(); });
        auto *all = smallButton(texts.selectAll(), material::ButtonVariant::filled, u"ssidSelectAllButton"_s);
        connect(all, &QAbstractButton::clicked, this, [this] { handleSelectAll(); });
        actions = { remove, all };
    } else {
        auto *add = smallButton(texts.add(), material::ButtonVariant::tonal, u"ssidAddButton"_s);
        connect(add, &QAbstractButton::clicked, this, [this] { handleAddOrUpdate(std::nullopt); });
        actions = { add };
    }
    auto *header = new ListHeader(texts.excludeSsids(), texts.excludeSsidsDesc(), actions);
    header->setObjectName(u"excludeSsidsHeader"_s);
    return header;
}

QWidget *OnDemandView::ssidList()
{
    // A copy of the list, so the indexes and the row count below agree with each other for the
    // whole build.
    const QStringList list = *m_container.read(excludeSSIDsProvider);
    if (list.isEmpty()) {
        auto *empty = new NullStatus(
            AppLocalizations::current().ssidsEmpty(), new EmptyIllustration(EmptyIllustration::Kind::data));
        empty->setObjectName(u"ssidsEmptyStatus"_s);
        empty->setContentsMargins(0, 12, 0, 0);
        return empty;
    }
    auto *column = new ReorderableColumn;
    column->setObjectName(u"ssidList"_s);
    column->setContentsMargins(16, 0, 16, 0);
    // One selected name puts every row into editing state, not just its own.
    const bool editing = !m_selection.isEmpty();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString ssid = list.at(i);
        auto *title = new TooltipText(ssid, material::TextStyle::bodyLarge);
        title->setMaxLines(2);
        SelectedDecorationListItem::Props props;
        props.isSelected = m_selection.contains(ssid);
        props.isEditing = editing;
        props.title = title;
        // The row's slots carry the name, not the index, so they still mean the same entry if the
        // list changes before the rows are replaced.
        props.onSelected = guardedSlot(this, &OnDemandView::toggleSelection, ssid);
        props.onPressed = guardedSlot(this, &OnDemandView::handleAddOrUpdate, ssid);
        auto *row = new SelectedDecorationListItem(props);
        row->setObjectName(u"ssidRow%1"_s.arg(i));
        column->addRow(new ItemPositionProvider(itemPositionAt(i, list.size()), row));
    }
    // The indexes are passed on as reported; OnDemandLogic::reorder corrects for the moved entry's
    // own slot.
    connect(column, &ReorderableColumn::reorderRequested, this,
        [this](int oldIndex, int newIndex) { handleReorder(oldIndex, newIndex); });
    return column;
}

// QSet::remove returns false when the name was not selected, and only then is it inserted. The
// selection is not in the container, so no listener sees the change and the rebuild has to be
// scheduled here.
void OnDemandView::toggleSelection(const QString &ssid)
{
    if (!m_selection.remove(ssid))
        m_selection.insert(ssid);
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

// Starts the dialog and returns at once; the list changes later, from within the coroutine, if at
// all.
void OnDemandView::handleAddOrUpdate(const std::optional<QString> &ssid)
{
    QCoro::connect(onDemandEdit(this, &m_container, &m_ui, ssid), this, [] {});
}

// Needs no rebuild of its own, because the write reaches the listener on excludeSSIDsProvider. An
// oldIndex outside the list writes the same names back.
void OnDemandView::handleReorder(int oldIndex, int newIndex)
{
    const QStringList next = OnDemandLogic::reorder(*m_container.read(excludeSSIDsProvider), oldIndex, newIndex);
    m_container.notifier(excludeSSIDsProvider).setValue(SharedTextList(next));
}

void OnDemandView::handleSelectAll()
{
    m_selection = OnDemandLogic::selectAll(*m_container.read(excludeSSIDsProvider), m_selection);
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void OnDemandView::handleDelete()
{
    // The remaining names must be computed before the selection is cleared; the other way round
    // nothing would be removed.
    const QStringList next = OnDemandLogic::withoutSelected(*m_container.read(excludeSSIDsProvider), m_selection);
    m_selection.clear();
    m_container.notifier(excludeSSIDsProvider).setValue(SharedTextList(next));
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void OnDemandView::handleRequestLocationPermission()
{
    // Without a Wi-Fi service there is nobody to ask, and the button does nothing.
    if (!m_wifi)
        return;
    QCoro::connect(OnDemandLogic::requestLocationPermission(m_container, *m_wifi, m_ui), this, [] {});
}
