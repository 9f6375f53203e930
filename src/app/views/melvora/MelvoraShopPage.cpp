/*
 * Shows a signed-in user's shop and takes an order from choice to payment, over the plan grid or
 * over the reset and renewal offers for the current plan. load() captures the session, fetches
 * plans and balance and stores them in members, from which render() builds a whole new body. In
 * the shop a plan card opens a sheet of periods whose buttons run placeOrder(); the traffic page
 * runs orderTraffic(). Both end in MelvoraPayment with afterPaid() as the follow-up. These
 * coroutines can outlive the page, so they test a QPointer or the session after a wait before they
 * use members again.
 */
#include "views/melvora/MelvoraShopPage.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/IconButton.h"
#include "controls/IconView.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraOrdering.h"
#include "navigation/PageStack.h"
#include "overlays/BottomSheet.h"
#include "overlays/Dialog.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraOrdersPage.h"
#include "views/melvora/MelvoraPayment.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"
#include "widgets/PullToRefresh.h"
#include "widgets/ScrollAreas.h"
#include "widgets/TooltipText.h"
#include "widgets/WrapLayout.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int shopGridGap = 14;

    // Wrapping is on for text made here; pills, prices and other one-line texts switch it off
    // again on the returned label.
    material::TextLabel *shopText(const QString &text, material::TextStyle style, QWidget *parent, bool bold = false)
    {
        return melText(text, style, parent, { .wrap = true, .weight = bold ? QFont::Bold : QFont::Normal });
    }

    QWidget *shopPill(const QString &text, bool highlighted, QWidget *parent)
    {
        const material::Theme &theme = material::Theme::instance();
        auto *pill = shopText(text, material::TextStyle::labelSmall, parent, highlighted);
        pill->setWordWrap(false);
        // The colours are read now and written into the style sheet as fixed text, so a pill keeps
        // them until the body is built again.
        const QColor background
            = theme.color(highlighted ? &material::ColorScheme::primary : &material::ColorScheme::secondaryContainer);
        const QColor foreground = theme.color(
            highlighted ? &material::ColorScheme::onPrimary : &material::ColorScheme::onSecondaryContainer);
        pill->setStyleSheet(u"QLabel { background: %1; color: %2; border-radius: 9px; padding: 1px 8px; }"_s.arg(
            background.name(), foreground.name()));
        return pill;
    }

    enum class ShopChipLook
    {
        tonal,
        /// On a filled card, whose colour a tonal chip would take.
        outlined,
    };

    /// A chip whose text is cut off with an ellipsis (and offered as a
    /// tooltip) only when the row it lies in is narrower than the text.
    QWidget *shopChip(const QString &text, ShopChipLook look, QWidget *parent)
    {
        const material::Theme &theme = material::Theme::instance();
        auto *chip = new QWidget(parent);
        chip->setObjectName(u"planChip"_s);
        // Makes the plain container paint the background and border from its style sheet.
        chip->setAttribute(Qt::WA_StyledBackground);
        // The #planChip selector limits the rule to the container; a bare rule would also reach
        // the label inside and draw a second box there.
        chip->setStyleSheet(look == ShopChipLook::tonal
                ? u"#planChip { background: %1; border-radius: 8px; }"_s.arg(
                    theme.color(&material::ColorScheme::surfaceContainerHighest).name())
                : u"#planChip { border: 1px solid %1; border-radius: 8px; }"_s.arg(
                    theme.color(&material::ColorScheme::outlineVariant).name()));
        auto *layout = new QHBoxLayout(chip);
        layout->setContentsMargins(8, 3, 8, 3);
        auto *label = new TooltipText(text, material::TextStyle::labelMedium, chip);
        label->setObjectName(u"planChipText"_s);
        layout->addWidget(label);
        return chip;
    }

    /// The chips in runs that wrap where the card is too narrow for one.
    QWidget *shopChipRow(const QList<QWidget *> &chips, QWidget *parent)
    {
        auto *row = new QWidget(parent);
        row->setObjectName(u"planChips"_s);
        auto *wrap = new WrapLayout(row, 8, 6);
        for (QWidget *chip : chips)
            wrap->addWidget(chip);
        return row;
    }

    qint64 shopNowSeconds(const Clock &clock)
    {
        // Whole seconds, to compare with expiredAt; the division drops the milliseconds, so 1999
        // ms gives 1.
        return clock.now().toMSecsSinceEpoch() / 1000;
    }

    material::TextLabel *shopPriceLabel(const QString &text, QWidget *parent)
    {
        auto *price = shopText(text, material::TextStyle::titleMedium, parent, true);
        price->setWordWrap(false);
        price->setColorRole(&material::ColorScheme::primary);
        return price;
    }

    /// An outlined card that leads elsewhere: `icon`, `title` (bold over a
    /// subtitle) and a chevron.
    material::Card *shopLinkCard(QWidget *parent, const QString &name, material::Icon icon, const QString &title,
        const std::optional<QString> &subtitle = std::nullopt)
    {
        auto *card = new material::Card(material::CardVariant::outlined, parent);
        card->setObjectName(name);
        card->setClickable(true);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 12, 12);
        row->addWidget(new material::IconView(icon, 22, card));
        row->addSpacing(12);
        auto *column = new QVBoxLayout;
        // The title is bold only when a subtitle stands under it; a lone title keeps the normal
        // weight.
        column->addWidget(shopText(title, material::TextStyle::bodyLarge, card, subtitle.has_value()));
        if (subtitle)
            column->addWidget(shopText(*subtitle, material::TextStyle::bodySmall, card));
        row->addLayout(column, 1);
        row->addWidget(new material::IconView(material::Icon::chevronRight, 22, card));
        return card;
    }
}

std::optional<QString> melvoraPlanSubtitle(const std::optional<QString> &content)
{
    // Missing content and content of blanks only are treated alike: the card gets no subtitle at
    // all.
    if (!content || content->trimmed().isEmpty())
        return std::nullopt;
    using Pattern = QRegularExpression;
    QString text = *content;
    // Line breaks and closing block tags become newlines before the other tags go, or neighbouring
    // blocks would run together: "<p>A</p><p>B</p>" turns into the lines A and B, not AB.
    text.replace(Pattern(u"<br\\s*/?>"_s, Pattern::CaseInsensitiveOption), u"\n"_s);
    text.replace(Pattern(u"</(p|div|li)>"_s, Pattern::CaseInsensitiveOption), u"\n"_s);
    // Tags are stripped before &lt; and &gt; are decoded below. In the other order an escaped
    // comparison such as "1 &lt; 2 &gt; 0" would become "1 < 2 > 0" and lose its middle as if it
    // were a tag.
    text.replace(Pattern(u"<[^>]+>"_s), QString());
    text.replace(u"&nbsp;"_s, u" "_s);
    text.replace(u"&amp;"_s, u"&"_s);
    text.replace(u"&lt;"_s, u"<"_s);
    text.replace(u"&gt;"_s, u">"_s);
    // The patterns applied to each line are static, so they are built once and reused by later
    // calls.
    static const Pattern quote(u"^\\s*(>\\s*)+"_s);
    static const Pattern heading(u"^\\s*#{1,6}\\s+"_s);
    static const Pattern listMark(u"^\\s*([-*+]|\\d+[.)])\\s+"_s);
    static const Pattern image(u"!\\[[^\\]]*\\]\\([^)]*\\)"_s);
    static const Pattern link(u"\\[([^\\]]+)\\]\\([^)]*\\)"_s);
    // The \1 at the end demands the same mark that opened the run, so "**" cannot be closed by
    // "__".
    static const Pattern strong(u"(\\*\\*|__|~~)(.+?)\\1"_s);
    // The look-arounds keep a lone star in running text: in "2 * 3 * 4" the opening star is
    // followed by a space, so nothing is taken as emphasis.
    static const Pattern emphasis(u"(?<![\\w*])\\*(?!\\s)(.+?)(?<!\\s)\\*(?![\\w*])"_s);
    static const Pattern rule(u"^[-*_]{3,}$"_s);
    QStringList kept;
    for (QString line : text.split(u'\n')) {
        // The quote mark goes first because the heading and list patterns are tied to the line
        // start. "> ## **Fast** [nodes](x)" becomes "## **Fast** [nodes](x)", then "**Fast**
        // [nodes](x)" and in the end "Fast nodes".
        line.replace(quote, QString());
        line.replace(heading, QString());
        line.replace(listMark, QString());
        // Images must go before links: the link pattern also matches the tail of "![logo](x)" and
        // would leave "!logo" behind.
        line.replace(image, QString());
        line.replace(link, u"\\1"_s);
        // Double marks are resolved before single ones; the emphasis pattern run first on "**a**"
        // would take only the outer stars and leave "*a*".
        line.replace(strong, u"\\2"_s);
        line.replace(emphasis, u"\\1"_s);
        line.remove(u'`');
        // Clears double stars that found no partner, for example when bold text began on one line
        // and ended on another.
        line.remove(u"**"_s);
        line = line.trimmed();
        // Blank lines and rules such as "---" are dropped here, before the cut to two lines, so
        // they don't use up one of the two places.
        if (!line.isEmpty() && !rule.match(line).hasMatch())
            kept.append(line);
    }
    if (kept.isEmpty())
        return std::nullopt;
    // mid() accepts a shorter list, so a single kept line comes back alone.
    return kept.mid(0, 2).join(u'\n');
}

bool melvoraCanResetTraffic(const std::optional<MelvoraUser> &user, const MelvoraPlan &plan, qint64 nowSec)
{
    // The expiry test is strict: with expiredAt 1000 the offer stands at 999 and is gone at 1000.
    // A user without an expiry time fails it, and a missing reset price counts as 0 and fails too.
    return user && user->planId == plan.id && user->expiredAt && *user->expiredAt > nowSec && user->transferEnable > 0
        && plan.resetPriceCents.value_or(0) > 0;
}

bool melvoraEligibleFor(
    const MelvoraPlan &plan, const QString &key, const std::optional<MelvoraUser> &user, qint64 nowSec)
{
    // Only the reset has conditions of its own. Any other key needs just the same plan and an
    // expiry still ahead; whether the plan sells that period is not checked here, so
    // renderTrafficOptions() looks the period up itself.
    if (key == "reset_price"_L1)
        return melvoraCanResetTraffic(user, plan, nowSec);
    return user && user->planId == plan.id && user->expiredAt.value_or(0) > nowSec;
}

int melvoraPlanColumns(int width)
{
    return width >= 760 ? 2 : 1;
}

/// The ordering flow's dialogs and messages on this page. It outlives the
/// page while a placement runs; its progress dialog lies on the window.
class MelvoraShopPage::OrderingUi final : public IMelvoraOrderingUi
{
public:
    // The window is taken now, while the page surely exists; later the page may be gone and could
    // no longer be asked for it.
    explicit OrderingUi(MelvoraShopPage *page)
        : m_page(page)
        , m_window(page->window())
        , m_kit(page->m_kit)
    {
    }

    // The QPointer turns null by itself when the page is destroyed, so this stays correct without
    // any call from the page.
    [[nodiscard]] bool isMounted() const override { return !m_page.isNull(); }
    void showProgress(const QString &text) override
    {
        // Assigning replaces a progress dialog that is still showing, so at most one is held;
        // hideProgress() without one does nothing.
        m_progress = std::make_unique<MelvoraBlockingProgress>(m_window, text);
    }
    void hideProgress() override { m_progress.reset(); }
    void toast(const QString &text) override { melvoraToast(m_page.data(), text); }

    [[nodiscard]] QCoro::Task<bool> confirmReplace(QString message) override
    {
        // With the window gone nobody can be asked, and the answer is the one that replaces
        // nothing.
        if (!m_window)
            co_return false;
        const AppLocalizations texts = AppLocalizations::current();
        QScrollArea *scroll = framelessScroll();
        scroll->setWidget(shopText(message, material::TextStyle::bodyMedium, nullptr));
        // A long message scrolls inside the dialog rather than stretching it past the limit.
        scroll->setMaximumHeight(240);
        auto confirming = melConfirm(m_window,
            { .name = u"replacePlanDialog"_s,
                .title = texts.mvReplaceConfirmTitle(),
                .content = scroll,
                .cancel = texts.mvCancel(),
                .confirm = texts.mvReplaceConfirmAction(),
                .confirmName = u"replaceConfirmButton"_s });
        const bool accepted = co_await std::move(confirming);
        co_return accepted;
    }

    [[nodiscard]] QCoro::Task<MelvoraPendingChoice> askPending(MelvoraOrder order) override
    {
        if (!m_window)
            co_return MelvoraPendingChoice::none;
        const AppLocalizations texts = AppLocalizations::current();
        auto *dialog = new material::Dialog;
        dialog->setObjectName(u"pendingOrderDialog"_s);
        dialog->setTitle(texts.mvPendingOrderTitle());
        dialog->setContent(shopText(
            texts.mvPendingOrderBody(order.planName, order.amountText()), material::TextStyle::bodyMedium, nullptr));
        // The choices travel through the dialog as ints of the enum and are cast back below, so
        // each action must carry a MelvoraPendingChoice value.
        dialog->addAction(texts.mvCancel(), int(MelvoraPendingChoice::none));
        dialog->addAction(texts.mvPendingCancelAndNew(), int(MelvoraPendingChoice::cancelledOld))
            ->setObjectName(u"pendingCancelAndNewButton"_s);
        dialog
            ->addAction(
                texts.mvPendingContinuePay(), int(MelvoraPendingChoice::payOld), material::ButtonVariant::filled)
            ->setObjectName(u"pendingPayButton"_s);
        dialog->open(m_window);
        auto answering = dialog->result();
        const QVariant answer = co_await std::move(answering);
        // A dialog that ends without one of the actions gives an invalid variant, which counts as
        // choosing nothing; toInt() alone would turn it into 0, whatever choice that stands for.
        if (!answer.isValid())
            co_return MelvoraPendingChoice::none;
        co_return static_cast<MelvoraPendingChoice>(answer.toInt());
    }

    [[nodiscard]] QCoro::Task<> payOrder(QString tradeNo) override
    {
        // Payment is presented on the page and reports back to its afterPaid(), so without the
        // page it is not started.
        if (!m_page)
            co_return;
        MelvoraShopPage *page = m_page.data();
        auto paying = MelvoraPayment::present(
            m_kit, page, melvoraPaidAction(page, &MelvoraShopPage::afterPaid), std::move(tradeNo));
        co_await std::move(paying);
    }

private:
    // Page and window are tracked separately because the page can be closed while its window stays
    // open and still shows the dialogs.
    QPointer<MelvoraShopPage> m_page;
    QPointer<QWidget> m_window;
    // A plain reference, so the kit has to live longer than this object, not just longer than the
    // page.
    MelvoraServiceKit &m_kit;
    std::unique_ptr<MelvoraBlockingProgress> m_progress;
};

MelvoraShopPage::MelvoraShopPage(MelvoraServiceKit &kit, bool trafficOnly, QWidget *parent)
    : QWidget(parent)
    , m_kit(kit)
    , m_trafficOnly(trafficOnly)
{
    const AppLocalizations texts = AppLocalizations::current();
    QVBoxLayout *layout = melPageColumn(this, trafficOnly ? u"melvoraTrafficOptionsPage"_s : u"melvoraShopPage"_s);
    // The load is bound to the page as its context, and the empty callback means nothing more is
    // to be done at the end: load() renders its own outcome.
    m_refresh = melRefreshButton(this, u"shopRefreshButton"_s, [this] { QCoro::connect(load(), this, [] {}); });
    layout->addWidget(melAppBar(trafficOnly ? texts.mvClassicRestoreTraffic() : texts.mvStore(), { m_refresh }, this));
    m_scroll = framelessScroll();
    m_scroll->setParent(this);
    m_scroll->setObjectName(u"shopScroll"_s);
    new PullToRefresh(m_scroll, [this] { return load(); });
    layout->addWidget(m_scroll, 1);
    // The user's plan decides the traffic offers: follow refreshed users.
    connect(&m_kit.auth, &MelvoraAuthNotifier::stateChanged, this, [this](const MelvoraAuthState &) {
        if (m_trafficOnly)
            render();
    });
    // Needs m_refresh and m_scroll, which are created above. As m_loading starts out true, this
    // first body already shows the progress ring.
    render();
    QCoro::connect(load(), this, [] {});
}

MelvoraShopPage::~MelvoraShopPage() = default;

void MelvoraShopPage::open(MelvoraServiceKit &kit, QWidget *context)
{
    melvoraPushPage(kit.container, context, new MelvoraShopPage(kit, false));
}

void MelvoraShopPage::openTrafficOptions(MelvoraServiceKit &kit, QWidget *context)
{
    melvoraPushPage(kit.container, context, new MelvoraShopPage(kit, true));
}

bool MelvoraShopPage::isCurrent() const
{
    // False before the first capture and after a load that found nobody signed in, as well as when
    // the captured session has ended.
    return m_captured && m_captured->isCurrent();
}

QCoro::Task<> MelvoraShopPage::load()
{
    // The page may be destroyed while a request is awaited; this pointer is looked at before any
    // member is read again.
    const QPointer<MelvoraShopPage> self(this);
    // Numbers the loads so that a late answer can be told from the newest. If load 2 starts while
    // load 1 waits, load 1 finds 1 against 2 and leaves without touching m_loading, which by then
    // belongs to load 2.
    const quint64 serial = ++m_loadSerial;
    m_loading = true;
    m_error.reset();
    render();
    m_captured = MelvoraSessionCapture::of(m_kit.auth);
    if (!m_captured) {
        m_loading = false;
        m_error = AppLocalizations::current().mvNotSignedInPleaseSignIn();
        render();
        co_return;
    }
    // A copy of its own, since a newer load may replace m_captured while this one waits.
    const MelvoraSessionCapture session = *m_captured;
    // Both requests run together.
    auto planning = m_kit.api.fetchPlans(session.token());
    auto balancing = m_kit.api.fetchBalanceCents(session.token());
    QList<MelvoraPlan> plans = co_await std::move(planning);
    const std::optional<qint64> balance = co_await std::move(balancing);
    // Only the newest load shows its answer.
    if (!self || serial != m_loadSerial)
        co_return;
    m_loading = false;
    // The account changed while the requests ran: the plans fetched for the old session are
    // dropped along with the list held so far.
    if (!session.isCurrent()) {
        m_plans.clear();
        m_error = AppLocalizations::current().mvLoadFailedPullToRetry();
    } else {
        m_plans = std::move(plans);
        // An unknown balance is shown as 0; it does not make the load fail, only an empty plan
        // list sets an error.
        m_balance = balance.value_or(0);
        if (m_plans.isEmpty())
            m_error = AppLocalizations::current().mvNoPlansAvailable();
    }
    render();
}

void MelvoraShopPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // m_gridHost is null while loading, on an error and on the traffic page, so those bodies are
    // not built again by a resize.
    if (!m_trafficOnly && m_gridHost
        && melvoraPlanColumns(m_gridWidth) != melvoraPlanColumns(m_scroll->viewport()->width()))
        render();
}

void MelvoraShopPage::showEvent(QShowEvent *event)
{
    // load() sets m_loading before its first wait and the member starts out true, so showing the
    // page during a load does not start a second one. A page that found nobody signed in tries
    // again each time it is shown.
    QWidget::showEvent(event);
    // A page kept in the shell across sign-outs loads again for the new session.
    if (!m_loading && !isCurrent())
        QCoro::connect(load(), this, [] {});
}

// Builds the whole body from the members rather than updating widgets in place. Call it after
// changing a member that is displayed, and keep no pointers to widgets of the body across a call.
void MelvoraShopPage::render()
{
    const AppLocalizations texts = AppLocalizations::current();
    const material::Theme &theme = material::Theme::instance();
    m_refresh->setEnabled(!m_loading);
    auto *body = new QWidget;
    body->setObjectName(u"shopBody"_s);
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(16, 8, 16, 16);
    m_bodyLayout->setSpacing(12);
    // The old grid lies in the body that is about to be deleted, so the raw pointer is cleared;
    // renderGrid() sets it again if there is a grid.
    m_gridHost = nullptr;
    // Set along with m_bodyLayout before the branches below, because renderGrid() and
    // renderTrafficOptions() add their widgets to these two members.
    m_body = body;
    if (m_trafficOnly) {
        renderTrafficOptions();
    } else {
        auto *restore
            = shopLinkCard(body, u"restoreDataRow"_s, material::Icon::restore, texts.mvClassicRestoreTraffic());
        connect(restore, &material::Card::clicked, this, [this] { openTrafficOptions(m_kit, this); });
        m_bodyLayout->addWidget(restore);

        auto *balance = new QWidget(body);
        balance->setObjectName(u"balanceCard"_s);
        balance->setAttribute(Qt::WA_StyledBackground);
        // HexArgb keeps the alpha channel in the colour text; the plain name() would drop it and
        // give a solid colour.
        balance->setStyleSheet(u"#balanceCard { background: %1; border-radius: 12px; }"_s.arg(
            theme.color(&material::ColorScheme::primary, 0.08).name(QColor::HexArgb)));
        auto *balanceRow = new QHBoxLayout(balance);
        balanceRow->setContentsMargins(16, 14, 16, 14);
        auto *balanceColumn = new QVBoxLayout;
        balanceColumn->addWidget(shopText(texts.mvAccountBalance(), material::TextStyle::bodyMedium, balance));
        // Shown during a load too, so until the first answer arrives this reads as the initial 0,
        // and on a reload as the last known amount.
        auto *amount = shopPriceLabel(melvoraMoney(m_balance), balance);
        amount->setObjectName(u"balanceAmount"_s);
        balanceColumn->addWidget(amount);
        balanceRow->addLayout(balanceColumn, 1);
        auto *manage = shopText(texts.mvManageBalanceAndPlan(), material::TextStyle::bodySmall, balance);
        manage->setWordWrap(false);
        balanceRow->addWidget(manage);
        m_bodyLayout->addWidget(balance);

        auto *orders = shopLinkCard(body, u"myOrdersCard"_s, material::Icon::receiptLong, texts.mvMyOrders(),
            texts.mvViewOrdersResumePayment());
        connect(orders, &material::Card::clicked, this, [this] { melvoraOpen<MelvoraOrdersPage>(m_kit, this); });
        m_bodyLayout->addWidget(orders);

        m_bodyLayout->addWidget(shopText(texts.mvPlan(), material::TextStyle::titleMedium, body, true));
        // Loading is tested first: on a reload the ring takes the place of the grid although
        // m_plans still holds the earlier plans.
        if (m_loading) {
            auto *ring = new material::CircularProgressIndicator(body);
            ring->setIndeterminate(true);
            m_bodyLayout->addWidget(ring, 0, Qt::AlignHCenter);
        } else if (m_error && m_plans.isEmpty()) {
            auto *icon = new material::IconView(material::Icon::infoOutline, 40, body);
            m_bodyLayout->addWidget(icon, 0, Qt::AlignHCenter);
            auto *error = shopText(*m_error, material::TextStyle::bodyMedium, body);
            error->setObjectName(u"shopError"_s);
            error->setAlignment(Qt::AlignHCenter);
            m_bodyLayout->addWidget(error);
        } else {
            renderGrid();
        }
    }
    m_bodyLayout->addStretch();
    // The old body may hold the button whose click got here. Until deleted
    // it stays a hidden child: as a window of its own it could outlive the page.
    if (QWidget *old = m_scroll->takeWidget()) {
        // deleteLater() waits for the event loop, so a click handler of a button in the old body
        // can return before the button is destroyed. takeWidget() above is what allows this, since
        // setWidget() would delete the widget still set.
        old->setParent(this);
        old->deleteLater();
    }
    // Comes last because the scroll area wants the widget's layout in place; it also takes
    // ownership of the body.
    m_scroll->setWidget(body);
}

void MelvoraShopPage::renderGrid()
{
    m_gridHost = new QWidget(m_body);
    m_gridHost->setObjectName(u"planGrid"_s);
    // 32 is the body's left and right margin of 16 each. The lower bound of 1 keeps the width
    // positive for a viewport that is still narrower than the margins.
    const int width = std::max(1, m_scroll->viewport()->width() - 32);
    m_gridWidth = m_scroll->viewport()->width();
    const int columns = melvoraPlanColumns(width);
    // The gaps are taken off before dividing: a viewport of 832 leaves 800, which gives 2 columns
    // of (800 - 14) / 2 = 393, while 400 leaves 368 for a single column.
    const int cardWidth = (width - (columns - 1) * shopGridGap) / columns;
    // Equal columns, also under a last row that is not full; each card is as
    // tall as its content.
    auto *grid = new QGridLayout(m_gridHost);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(shopGridGap);
    for (int column = 0; column < columns; ++column)
        grid->setColumnStretch(column, 1);
    // Fills row by row: with 2 columns the plan at index 3 goes to row 1, column 1.
    for (qsizetype i = 0; i < m_plans.size(); ++i)
        grid->addWidget(
            planCard(m_plans.at(i), cardWidth, m_gridHost), int(i / columns), int(i % columns), Qt::AlignTop);
    m_bodyLayout->addWidget(m_gridHost);
}

QWidget *MelvoraShopPage::planCard(const MelvoraPlan &plan, int width, QWidget *parent)
{
    const AppLocalizations texts = AppLocalizations::current();
    const auto [card, column] = melListCard(parent, u"planCard"_s, 8);
    card->setProperty("planId", plan.id);
    card->setClickable(true);
    // Asks for 260 at most and for less when the column itself is narrower, so the minimum cannot
    // push a card wider than its column: 393 gives 260, 200 gives 200.
    card->setMinimumWidth(std::min(width, 260));
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(shopText(plan.name, material::TextStyle::titleMedium, card, true));
    // The recommended tag is recognised in its simplified and its traditional spelling; other tags
    // get the quieter colours.
    for (const QString &tag : plan.tags)
        header->addWidget(shopPill(tag, tag == u"推荐"_s || tag == u"推薦"_s, card));
    header->addStretch();
    column->addLayout(header);
    if (const auto subtitle = melvoraPlanSubtitle(plan.content)) {
        auto *label = shopText(*subtitle, material::TextStyle::bodySmall, card);
        label->setObjectName(u"planSubtitle"_s);
        label->setColorRole(&material::ColorScheme::secondary);
        column->addWidget(label);
    }
    column->addWidget(shopText(texts.mvNBillingCycles(plan.periods.size()), material::TextStyle::bodySmall, card));
    QList<QWidget *> chips { shopChip(texts.mvTrafficNGb(plan.transferEnable), ShopChipLook::outlined, card) };
    // A missing limit and a limit of 0 both show no speed chip.
    if (plan.speedLimit.value_or(0) > 0)
        chips.append(shopChip(texts.mvSpeedLimitNMbps(*plan.speedLimit), ShopChipLook::outlined, card));
    if (!plan.periods.isEmpty()) {
        // Only the first period is shown as a chip, so the order of plan.periods decides which
        // duration the card advertises. One of 0 days or less is labelled as a one-time purchase.
        const MelvoraPlanPeriod &first = plan.periods.first();
        chips.append(shopChip(first.days <= 0 ? texts.mvOneTime() : texts.mvDurationWith(first.durationText()),
            ShopChipLook::outlined, card));
    }
    column->addWidget(shopChipRow(chips, card));
    // A plan without periods has no price range; the label stays in the column with empty text.
    column->addWidget(shopPriceLabel(plan.periods.isEmpty() ? QString() : plan.priceRangeText(), card));
    auto *buy = new material::Button(texts.mvBuyNow(), material::ButtonVariant::filled, card);
    buy->setObjectName(u"planBuyButton"_s);
    buy->setLeadingIcon(material::Icon::shoppingCart);
    column->addWidget(buy);
    // The plan is captured by value: a later load replaces m_plans, and a reference into the list
    // would dangle.
    connect(buy, &QAbstractButton::clicked, this, [this, plan] { openPlanSheet(plan); });
    connect(card, &material::Card::clicked, this, [this, plan] { openPlanSheet(plan); });
    return card;
}

void MelvoraShopPage::openPlanSheet(const MelvoraPlan &plan)
{
    const AppLocalizations texts = AppLocalizations::current();
    const auto [sheet, content, column] = melSheet(u"planPeriodSheet"_s, 10);
    column->addWidget(shopText(plan.name, material::TextStyle::headlineSmall, content, true));
    column->addWidget(shopText(texts.mvChooseBillingCycle(), material::TextStyle::bodyMedium, content));
    const auto [periods, periodColumn] = melScrollList(column, content, 10);
    const QPointer<material::BottomSheet> sheetGuard(sheet);
    for (const MelvoraPlanPeriod &period : plan.periods) {
        auto *card = new material::Card(material::CardVariant::outlined, periods);
        card->setObjectName(u"periodCard"_s);
        card->setProperty("periodKey", period.key);
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(16, 12, 16, 12);
        auto *top = new QHBoxLayout;
        top->addWidget(shopText(period.label, material::TextStyle::titleSmall, card, true), 1);
        top->addWidget(shopPriceLabel(period.priceText(), card));
        cardColumn->addLayout(top);
        QList<QWidget *> chips { shopChip(texts.mvTrafficNGb(plan.transferEnable), ShopChipLook::tonal, card) };
        // A period without days gets no duration chip here, while the plan card labels it as
        // one-time.
        if (period.days > 0)
            chips.append(shopChip(texts.mvDurationWith(period.durationText()), ShopChipLook::tonal, card));
        if (plan.speedLimit.value_or(0) > 0)
            chips.append(shopChip(texts.mvSpeedLimitNMbps(*plan.speedLimit), ShopChipLook::tonal, card));
        cardColumn->addWidget(shopChipRow(chips, card));
        auto *buy = new material::Button(texts.mvBuyNowWith(period.priceText()), material::ButtonVariant::filled, card);
        buy->setObjectName(u"periodBuyButton"_s);
        // Plan and period are copies, as the loop variable is gone by the time of the click and
        // the plan passed in may be too.
        connect(buy, &QAbstractButton::clicked, this,
            [this, plan, period] { QCoro::connect(placeOrder(plan, period), this, [] {}); });
        cardColumn->addWidget(buy);
        periodColumn->addWidget(card);
    }
    periodColumn->addStretch();
    sheet->setContent(content);
    sheet->open(this);
}

// The arguments are taken by value so that they live in the coroutine. The sheet is dismissed
// below, and the button that holds the captured originals goes with it.
QCoro::Task<> MelvoraShopPage::placeOrder(MelvoraPlan plan, MelvoraPlanPeriod period)
{
    const QPointer<MelvoraShopPage> self(this);
    const std::optional<QString> token = m_kit.auth.state().token;
    if (!token || token->isEmpty()) {
        melvoraToast(self.data(), AppLocalizations::current().mvNotSignedIn());
        co_return;
    }
    // The period sheet closes before the order is placed.
    for (auto *sheet : window()->findChildren<material::BottomSheet *>(u"planPeriodSheet"_s))
        sheet->dismiss();
    // Shared ownership lets the ordering flow keep its dialogs alive even if this page is closed
    // midway.
    auto ui = std::make_shared<OrderingUi>(this);
    auto creating = MelvoraOrdering::createWithRecovery(m_kit.api, ui, *token, plan.id, period.key);
    const std::optional<QString> tradeNo = co_await std::move(creating);
    // Without a trade number there is nothing to pay, and without the page there is nothing to
    // present the payment on.
    if (!tradeNo || !self)
        co_return;
    auto paying = MelvoraPayment::present(m_kit, this, melvoraPaidAction(this, &MelvoraShopPage::afterPaid), *tradeNo);
    co_await std::move(paying);
}

QCoro::Task<> MelvoraShopPage::afterPaid()
{
    const QPointer<MelvoraShopPage> self(this);
    // The kit is reached through this reference after the waits, because m_kit is a member of a
    // page that may be gone. The user refresh and the import therefore still run for a payment
    // whose page was closed.
    MelvoraServiceKit &kit = m_kit;
    auto refreshing = kit.auth.refreshUser();
    co_await std::move(refreshing);
    // The import hook is optional; when it isn't set, the step is skipped.
    if (kit.importSubscription) {
        auto importing = kit.importSubscription();
        const bool imported = co_await std::move(importing);
        Q_UNUSED(imported); // a failed import shows in the profiles; the payment stands
    }
    if (!self)
        co_return;
    // Reads the balance and plans again after the payment; since the user was refreshed first, the
    // traffic offers are drawn from the new plan and expiry.
    auto loading = load();
    co_await std::move(loading);
    if (!self)
        co_return;
    // The user may have moved on during the waits. Popping only while this page is on top avoids
    // closing a different one, and canPop() keeps the last page of a stack.
    if (material::PageStack *navigator = material::PageStack::of(this);
        navigator && navigator->canPop() && navigator->currentPage() == this)
        navigator->pop();
}

void MelvoraShopPage::renderTrafficOptions()
{
    const AppLocalizations texts = AppLocalizations::current();
    if (m_loading) {
        auto *ring = new material::CircularProgressIndicator(m_body);
        ring->setIndeterminate(true);
        m_bodyLayout->addWidget(ring, 0, Qt::AlignHCenter);
        return;
    }
    // Any error replaces the offers here, while the shop shows its error only when it has no
    // plans.
    if (m_error) {
        m_bodyLayout->addWidget(shopText(*m_error, material::TextStyle::bodyMedium, m_body));
        return;
    }
    const std::optional<MelvoraUser> user = m_kit.auth.state().user;
    std::optional<MelvoraPlan> plan;
    // The user comes from the live sign-in state but m_plans from the captured session; they are
    // matched only while both belong to the same session.
    if (isCurrent() && user && user->planId) {
        for (const MelvoraPlan &candidate : m_plans) {
            if (candidate.id == *user->planId) {
                plan = candidate;
                break;
            }
        }
    }
    if (!plan) {
        m_bodyLayout->addWidget(shopText(texts.mvV1TrafficQuoteUnavailable(), material::TextStyle::bodyMedium, m_body));
        return;
    }
    const qint64 now = shopNowSeconds(m_kit.clock);
    // The reset is put into the form of a billing period, so that it shares offerCard and
    // orderTraffic() with the renewal.
    std::optional<MelvoraPlanPeriod> reset;
    if (plan->resetPriceCents && melvoraCanResetTraffic(user, *plan, now))
        reset = MelvoraPlanPeriod { u"reset_price"_s, texts.mvCycleResetKeepDate(), 0, *plan->resetPriceCents };
    std::optional<MelvoraPlanPeriod> renewal;
    // Two things are needed for the renewal: an eligible user and a month_price period in the
    // plan. If either fails, the offer stays empty and its card says not applicable.
    if (melvoraEligibleFor(*plan, u"month_price"_s, user, now)) {
        for (const MelvoraPlanPeriod &period : plan->periods) {
            if (period.key == "month_price"_L1)
                renewal = period;
        }
    }
    // Both cards are drawn whether or not they can be bought: an empty offer gives a disabled
    // button without a click handler. The button is named after the card, as in resetOfferButton.
    const auto offerCard = [&](const QString &name, const QString &title, const QString &subtitle,
                               const std::optional<MelvoraPlanPeriod> &offer) {
        auto *card = new material::Card(material::CardVariant::filled, m_body);
        card->setObjectName(name);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        auto *column = new QVBoxLayout;
        column->addWidget(shopText(title, material::TextStyle::titleSmall, card, true));
        column->addWidget(shopText(subtitle, material::TextStyle::bodySmall, card));
        row->addLayout(column, 1);
        auto *button = new material::Button(
            offer ? offer->priceText() : texts.mvNotApplicable(), material::ButtonVariant::tonal, card);
        button->setObjectName(name + u"Button"_s);
        // m_busy blocks both buttons, so a renewal cannot be started while a reset is being
        // ordered.
        button->setEnabled(offer.has_value() && !m_busy);
        if (offer) {
            // Plan and offer are copied into the handler, as the local variables end with this
            // method long before a click.
            connect(button, &QAbstractButton::clicked, this,
                [this, p = *plan, o = *offer] { QCoro::connect(orderTraffic(p, o), this, [] {}); });
        }
        row->addWidget(button);
        m_bodyLayout->addWidget(card);
    };
    offerCard(u"resetOffer"_s, texts.mvCycleResetKeepDate(), texts.mvCheckoutResetKeepsExpiry(), reset);
    offerCard(u"renewOffer"_s, texts.mvCheckoutRenewMonthly(),
        user && user->renewRestart ? texts.mvCheckoutRestart() : texts.mvCheckoutKeepsUsage(), renewal);
    auto *orders = shopLinkCard(m_body, u"trafficMyOrdersCard"_s, material::Icon::receiptLong, texts.mvMyOrders());
    connect(orders, &material::Card::clicked, this, [this] { melvoraOpen<MelvoraOrdersPage>(m_kit, this); });
    m_bodyLayout->addWidget(orders);
}

QCoro::Task<> MelvoraShopPage::orderTraffic(MelvoraPlan plan, MelvoraPlanPeriod offer)
{
    // Ignores a second click during an order, and a click on offers drawn for a session that has
    // ended.
    if (m_busy || !m_captured || !isCurrent())
        co_return;
    const QPointer<MelvoraShopPage> self(this);
    const MelvoraSessionCapture session = *m_captured;
    const AppLocalizations texts = AppLocalizations::current();
    // Set before the render so that the new buttons come out disabled; it must be undone on each
    // way out from here on, which is what finish is for.
    m_busy = true;
    render();
    // The user is read afresh from the server, since plan or expiry may have changed after the
    // offers were drawn.
    auto reading = m_kit.api.getSubscribeBundle(session.token());
    const MelvoraExpected<MelvoraSubscribeBundle> bundle = co_await std::move(reading);
    // Goes through the QPointer rather than this, because it also runs on the paths where the page
    // has been closed.
    const auto finish = [self] {
        if (self) {
            self->m_busy = false;
            self->render();
        }
    };
    // Checked after each request and before the next step, so that no order is created or paid for
    // an account that was left in the meantime.
    if (!session.isCurrentFor(self)) {
        finish();
        co_return;
    }
    // Needs a good answer and a fresh user who still qualifies at this moment: an offer drawn at
    // 990 for an expiry of 1000 is refused when the answer comes at 1000, before an order exists.
    if (!bundle || bundle->status != 200
        || !melvoraEligibleFor(plan, offer.key, bundle->user, shopNowSeconds(m_kit.clock))) {
        melvoraToast(self.data(), texts.mvLoadFailedPullToRetry());
        finish();
        co_return;
    }
    auto creating = m_kit.api.createOrder(session.token(), plan.id, offer.key, false);
    const MelvoraOrderCreation created = co_await std::move(creating);
    if (!session.isCurrentFor(self)) {
        finish();
        co_return;
    }
    if (!created.tradeNo) {
        // The reason that came with the answer is shown if there is one, the general message
        // otherwise.
        melvoraToast(self.data(), created.error.value_or(texts.mvOrderFailed()));
        finish();
        co_return;
    }
    auto paying = MelvoraPayment::present(
        m_kit, this, melvoraPaidAction(this, &MelvoraShopPage::afterPaid), *created.tradeNo, true);
    co_await std::move(paying);
    // The offers stay disabled until the payment step returns. By then afterPaid() may have closed
    // the page, in which case this does nothing.
    finish();
}
