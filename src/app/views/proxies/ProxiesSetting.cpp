/*
 * Builds a column of option cards from the current proxies style and writes each choice back to
 * the state container. The cards keep no choice of their own: a press updates one field in the
 * container, whose listener rebuilds the whole column with the matching card marked. The container
 * is held by reference here and in every card's callback, so it must outlive the widget.
 */
#include "views/proxies/ProxiesSetting.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

#include "providers/SettingsState.h"
#include "views/proxies/ProxiesTexts.h"
#include "views/proxies/ProxyCardPainter.h"
#include "widgets/CommonCard.h"
#include "widgets/FillWith.h"
#include "widgets/LayoutClear.h"
#include "widgets/ListItem.h"
#include "widgets/ScrollAreas.h"
#include "widgets/ScrollColumn.h"
#include "widgets/WrapLayout.h"

namespace
{
    /// One section's options in a horizontally scrolling row.
    QWidget *proxiesSettingRow(const QList<QWidget *> &cards)
    {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 0, 16, 0);
        layout->setSpacing(16);
        for (QWidget *card : cards)
            layout->addWidget(card);
        // Takes up spare width so that a few cards stay together at the start of the row.
        layout->addStretch(1);
        QScrollArea *scroll = framelessScroll();
        // The scroll area takes ownership of the row, and with it the cards, so deleting the
        // returned widget frees them all.
        scroll->setWidget(row);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Measured only after the cards are in, because the row's size hint depends on them. The
        // vertical bar is off, so the height has to hold the tallest card in full.
        scroll->setFixedHeight(row->sizeHint().height() + 4);
        return scroll;
    }

    /// Stores `value` into the proxies style when a card is pressed.
    template <class E>
    std::function<void()> proxiesStyleSetter(StateContainer &container, E value, void (*assign)(ProxiesStyleProps &, E))
    {
        // The value and the function pointer are copied into the callback, but the container is
        // captured by reference. The change is applied to the style current at the time of the
        // press, so the other fields keep their latest values.
        return [&container, value, assign] {
            updateProxiesStyle(container, [value, assign](ProxiesStyleProps &props) { assign(props, value); });
        };
    }

    // Callers must name E explicitly: it cannot be deduced from a lambda passed for the function
    // pointer parameter. The card is marked as chosen when its value equals the current one.
    template <class E>
    QWidget *proxiesTextCard(
        StateContainer &container, const QString &text, E value, E current, void (*assign)(ProxiesStyleProps &, E))
    {
        auto *card = new SettingTextCard(text, value == current, proxiesStyleSetter(container, value, assign));
        card->setObjectName(QStringLiteral("proxiesSetting_") + enumName(value));
        return card;
    }

    // Works like proxiesTextCard, with an icon given as a code point of the icon font.
    template <class E>
    QWidget *proxiesInfoCard(StateContainer &container, const QString &text, char32_t icon, E value, E current,
        void (*assign)(ProxiesStyleProps &, E))
    {
        auto *card = new SettingInfoCard(Info { text, material::Icons::fromCodePoint(icon) }, value == current,
            proxiesStyleSetter(container, value, assign));
        card->setObjectName(QStringLiteral("proxiesSetting_") + enumName(value));
        return card;
    }
}

ProxiesSetting::ProxiesSetting(StateContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("proxiesSetting"));
    const ScrollColumn list = scrollColumn(QMargins(0, 0, 0, 32));
    // Must be set before the listener is registered, since that fires at once and rebuild fills
    // this column.
    m_column = list.column;
    fillWith(this, list.scroll);
    m_subscriptions.push_back(m_container.listen(
        proxiesStyleSettingProvider, this, [this](const ProxiesStyleProps &props) { rebuild(props); },
        StateListen::fireImmediately));
}

ProxiesSetting::~ProxiesSetting() = default;

bool ProxiesSetting::isIconStyleShown() const
{
    // False until a style has been shown. It tests the same field as the condition in rebuild, so
    // the two have to stay in step.
    return m_shown && m_shown->type == ProxiesType::list;
}

void ProxiesSetting::rebuild(const ProxiesStyleProps &props)
{
    // An empty m_shown equals no style, so the first call always builds; after that, an unchanged
    // style keeps the existing cards.
    if (m_shown == props)
        return;
    m_shown = props;
    // A rebuild can be set off by a press on one of these very cards, so they must not be
    // destroyed while their handler is still running.
    clearLayoutLater(m_column);
    StateContainer &c = m_container;
    // Appends to the end of the column, so the order of the calls below is the order of the
    // sections on screen.
    const auto add = [this](const QList<QWidget *> &widgets) {
        for (QWidget *widget : widgets)
            m_column->addWidget(widget);
    };
    // These setters must stay free of captures, as only such lambdas convert to the plain function
    // pointers the card helpers take.
    const auto setType = [](ProxiesStyleProps &p, ProxiesType v) { p.type = v; };
    const auto setSort = [](ProxiesStyleProps &p, ProxiesSortType v) { p.sortType = v; };
    const auto setLayout = [](ProxiesStyleProps &p, ProxiesLayout v) { p.layout = v; };
    const auto setCard = [](ProxiesStyleProps &p, ProxyCardType v) { p.cardType = v; };
    const auto setIcon = [](ProxiesStyleProps &p, ProxiesIconStyle v) { p.iconStyle = v; };

    add(generateSection(
        { proxiesSettingRow({
            proxiesInfoCard<ProxiesType>(c, ProxiesTexts::tab(), 0xE6AE, ProxiesType::tab, props.type, setType),
            proxiesInfoCard<ProxiesType>(c, ProxiesTexts::list(), 0xE6B5, ProxiesType::list, props.type, setType),
        }) },
        ProxiesTexts::style(), false, true));
    // Of the three cards, the one whose value equals props.sortType is marked; a press on another
    // stores that sort type and leads back here through the listener.
    add(generateSection({ proxiesSettingRow({
                            proxiesInfoCard<ProxiesSortType>(
                                c, ProxiesTexts::defaultText(), 0xE5D2, ProxiesSortType::none, props.sortType, setSort),
                            proxiesInfoCard<ProxiesSortType>(
                                c, ProxiesTexts::delay(), 0xF06BF, ProxiesSortType::delay, props.sortType, setSort),
                            proxiesInfoCard<ProxiesSortType>(
                                c, ProxiesTexts::name(), 0xE5D3, ProxiesSortType::name, props.sortType, setSort),
                        }) },
        ProxiesTexts::sort(), false));
    add(generateSection(
        { proxiesSettingRow({
            proxiesTextCard<ProxiesLayout>(c, ProxiesTexts::loose(), ProxiesLayout::loose, props.layout, setLayout),
            proxiesTextCard<ProxiesLayout>(
                c, ProxiesTexts::standard(), ProxiesLayout::standard, props.layout, setLayout),
            proxiesTextCard<ProxiesLayout>(c, ProxiesTexts::tight(), ProxiesLayout::tight, props.layout, setLayout),
        }) },
        ProxiesTexts::layout(), false));
    add(generateSection(
        { proxiesSettingRow({
            proxiesTextCard<ProxyCardType>(c, ProxiesTexts::expand(), ProxyCardType::expand, props.cardType, setCard),
            proxiesTextCard<ProxyCardType>(c, ProxiesTexts::shrink(), ProxyCardType::shrink, props.cardType, setCard),
            proxiesTextCard<ProxyCardType>(c, ProxiesTexts::min(), ProxyCardType::min, props.cardType, setCard),
        }) },
        ProxiesTexts::size(), false));
    // Choosing the tab presentation rebuilds the column without this section. Only the type field
    // is written then, so the icon style is kept and reappears as chosen when the list is picked
    // again.
    if (props.type == ProxiesType::list) {
        add(generateSection({ proxiesSettingRow({
                                proxiesTextCard<ProxiesIconStyle>(
                                    c, ProxiesTexts::none(), ProxiesIconStyle::none, props.iconStyle, setIcon),
                                proxiesTextCard<ProxiesIconStyle>(
                                    c, ProxiesTexts::standard(), ProxiesIconStyle::standard, props.iconStyle, setIcon),
                                proxiesTextCard<ProxiesIconStyle>(
                                    c, ProxiesTexts::onlyIcon(), ProxiesIconStyle::icon, props.iconStyle, setIcon),
                            }) },
            ProxiesTexts::iconStyle(), false));
    }
    // Comes last so that spare height collects below the sections instead of spreading them apart.
    m_column->addStretch(1);
}
