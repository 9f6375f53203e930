/*
 * Guides a user to a working plan through one sheet with a main choice and, in some cases, a
 * second one. The flow object holds the state: its changed signal makes render() choose texts,
 * icons and buttons for the current case, and a click runs the step for that same case, which
 * reports back through the flow. The cases in render(), runPrimary() and runSecondary() therefore
 * have to be kept in step. When the flow finishes, or the shop is chosen, the sheet asks to be
 * closed, and showMelvoraOnboarding() turns that request into a pop.
 */
#include "views/melvora/MelvoraOnboardingSheet.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/IconView.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/FillWith.h"
#include "widgets/ScrollColumn.h"

using namespace Qt::StringLiterals;

MelvoraOnboardingOption::MelvoraOnboardingOption(bool outlined, QWidget *parent)
    : QAbstractButton(parent)
    , m_outlined(outlined)
    , m_icon(new material::IconView(material::Icon::rocketLaunch, 28, this))
    , m_ring(new material::CircularProgressIndicator(this))
    , m_title(new material::TextLabel(QString(), material::TextStyle::titleMedium, this))
    , m_subtitle(new material::TextLabel(QString(), material::TextStyle::bodySmall, this))
{
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(14);
    m_icon->setColorRole(&material::ColorScheme::onPrimary);
    m_ring->setDiameter(28);
    m_ring->setStrokeWidth(3);
    m_ring->setIndeterminate(true);
    // The icon and the ring share one place in the row; setContent() shows one and hides the
    // other.
    m_ring->hide();
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_ring, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    for (material::TextLabel *label : { m_title, m_subtitle }) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setColorRole(&material::ColorScheme::onPrimary);
        // A press on the text must reach the button under it, not stop at the label.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label);
    }
    row->addLayout(column, 1);
    if (!m_outlined) {
        // Drawn by paintEvent; the labels only hold the texts.
        m_title->hide();
        m_subtitle->hide();
    } else {
        // The outlined form is laid out with its real title label, centred and without icon or
        // subtitle, so here the layout does the measuring and paintEvent() adds only the border
        // and the pressed tint.
        row->setContentsMargins(16, 12, 16, 12);
        m_icon->hide();
        m_subtitle->hide();
        m_title->setTextStyle(material::TextStyle::labelLarge);
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setColorRole(&material::ColorScheme::primary);
    }
    // The text's own width is ignored, so a long title wraps within the column instead of widening
    // the sheet.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The colours are read while painting, so a theme change needs no more than a repaint.
    connect(&material::Theme::instance(), &material::Theme::changed, this, qOverload<>(&QWidget::update));
}

void MelvoraOnboardingOption::setContent(
    material::Icon icon, const QString &title, const QString &subtitle, bool progress)
{
    m_icon->setIcon(icon);
    m_icon->setVisible(!progress);
    m_ring->setVisible(progress);
    // While the step runs, the activating text replaces the title, but the subtitle stays, which
    // keeps the button's content in place around the ring.
    m_title->setText(progress ? AppLocalizations::current().mvActivatingEllipsis() : title);
    m_subtitle->setText(subtitle);
    // The texts shown come from the labels; the button's own text is kept equal to the title so
    // that it has one even though paintEvent() does not draw it.
    setText(m_title->text());
    // A new text may wrap to another number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

void MelvoraOnboardingOption::setOutlinedText(const QString &text)
{
    m_title->setText(text);
    setText(text);
}

QSize MelvoraOnboardingOption::minimumSizeHint() const
{
    // The least height is that of the text wrapped at 200, while the width may shrink to nothing.
    return { 0, heightForWidth(200) };
}

int MelvoraOnboardingOption::heightForWidth(int width) const
{
    if (m_outlined)
        return layout() ? layout()->totalHeightForWidth(width) : QAbstractButton::heightForWidth(width);
    // Takes the same horizontal insets as paintEvent(): 18 margin, 28 icon and 14 gap on the left,
    // 18 on the right, so a width of 320 leaves 320 - 60 - 18 = 242 for text. The floor of 80
    // avoids a tiny or negative width: 100 would leave 22 and is measured at 80. The height of
    // 10000 only leaves room for wrapping.
    const QRect area(0, 0, std::max(80, width - (18 + 28 + 14) - 18), 10000);
    QFont titleFont = material::TypeScale::font(material::TextStyle::titleMedium);
    titleFont.setBold(true);
    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    const int title = QFontMetrics(titleFont).boundingRect(area, flags, m_title->text()).height();
    const int subtitle = QFontMetrics(material::TypeScale::font(material::TextStyle::bodySmall))
                             .boundingRect(area, flags, m_subtitle->text())
                             .height();
    // The texts with their gap of 3 must be at least as high as the icon, and 14 is added above
    // and below. A title of 24 and a subtitle of 16 give max(28, 43) + 28 = 71.
    return std::max(28, title + 3 + subtitle) + 28;
}

QString MelvoraOnboardingOption::subtitle() const
{
    return m_subtitle->text();
}

QSize MelvoraOnboardingOption::sizeHint() const
{
    return { 320, heightForWidth(320) };
}

void MelvoraOnboardingOption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_outlined) {
        QPainterPath outline;
        // The half-pixel inset puts the 1-pixel pen on pixel centres; on the bare edge half of it
        // would fall outside the widget.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.setPen(QPen(material::Theme::instance().color(&material::ColorScheme::outline), 1));
        if (isDown())
            painter.fillPath(outline, material::Theme::instance().color(&material::ColorScheme::primary, 0.08));
        painter.drawPath(outline);
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    const material::Theme &theme = material::Theme::instance();
    QColor fill = theme.color(&material::ColorScheme::primary);
    // Disabled comes first, so a button disabled while pressed looks faded rather than pressed.
    if (!isEnabled())
        fill.setAlphaF(0.6f);
    else if (isDown())
        fill = fill.darker(110);
    painter.fillPath(path, fill);
    // The texts are drawn here, on the fill, in the on-primary colour.
    const QRect area = rect().adjusted(18 + 28 + 14, 14, -18, -14);
    QFont titleFont = material::TypeScale::font(material::TextStyle::titleMedium);
    titleFont.setBold(true);
    const QFont subtitleFont = material::TypeScale::font(material::TextStyle::bodySmall);
    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    // Both texts are measured with the fonts and flags they are drawn with; a difference would
    // clip lines or move the subtitle.
    const QRect titleBox = QFontMetrics(titleFont).boundingRect(area, flags, m_title->text());
    const QRect subtitleBox = QFontMetrics(subtitleFont).boundingRect(area, flags, m_subtitle->text());
    // Centres the two texts as one block. In an area 60 high, texts of 24 and 16 leave 60 - 24 - 3
    // - 16 = 17, so they start 8 below its top. Texts higher than the area start at the top
    // instead of above it.
    const int top = area.top() + std::max(0, (area.height() - titleBox.height() - 3 - subtitleBox.height()) / 2);
    painter.setPen(theme.color(&material::ColorScheme::onPrimary));
    painter.setFont(titleFont);
    painter.drawText(QRect(area.left(), top, area.width(), titleBox.height()), flags, m_title->text());
    painter.setPen(theme.color(&material::ColorScheme::onPrimary, 0.85));
    painter.setFont(subtitleFont);
    painter.drawText(
        QRect(area.left(), top + titleBox.height() + 3, area.width(), subtitleBox.height()), flags, m_subtitle->text());
}

// The flow is built from m_services, so that member has to be declared before m_flow in the class.
// The two options start without a parent and get one when they are added to the options page's
// layout.
MelvoraOnboardingSheet::MelvoraOnboardingSheet(MelvoraOnboardingServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_flow(new MelvoraOnboardingFlow(m_services.flow, this))
    , m_header(new material::TextLabel(QString(), material::TextStyle::bodyMedium, this))
    , m_stack(new QStackedWidget(this))
    , m_primary(new MelvoraOnboardingOption)
    , m_secondary(new MelvoraOnboardingOption(true))
    , m_error(new material::TextLabel(QString(), material::TextStyle::bodySmall, this))
{
    setObjectName(u"melvoraOnboardingSheet"_s);
    const ScrollColumn page = scrollColumn(QMargins(20, 12, 20, 20), 0, this);
    page.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QVBoxLayout *column = page.column;
    m_header->setObjectName(u"onboardingHeaderLabel"_s);
    m_header->setWordWrap(true);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setColorRole(&material::ColorScheme::onSurfaceVariant);
    column->addWidget(m_header);
    column->addSpacing(20);

    // The order of the pages matters: render() picks index 0 for this ring and index 1 for the
    // options.
    auto *loading = new QWidget(m_stack);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *ring = new material::CircularProgressIndicator(loading);
    ring->setIndeterminate(true);
    ring->setDiameter(32);
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_stack->addWidget(loading);
    auto *options = new QWidget(m_stack);
    auto *optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setSpacing(12);
    m_primary->setObjectName(u"onboardingPrimaryOption"_s);
    m_secondary->setObjectName(u"onboardingSecondaryOption"_s);
    optionsLayout->addWidget(m_primary);
    optionsLayout->addWidget(m_secondary);
    m_stack->addWidget(options);
    column->addWidget(m_stack);
    column->addSpacing(14);
    m_error->setObjectName(u"onboardingErrorLabel"_s);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setColorRole(&material::ColorScheme::error);
    column->addWidget(m_error);
    column->addStretch();
    fillWith(this, page.scroll);

    connect(m_flow, &MelvoraOnboardingFlow::changed, this, &MelvoraOnboardingSheet::render);
    // The notice is given before the close request, while the sheet still has its services at
    // hand; notify may be unset, and the sheet then closes without a word.
    connect(m_flow, &MelvoraOnboardingFlow::finished, this, [this](bool withNotice) {
        if (withNotice && m_services.notify)
            m_services.notify(AppLocalizations::current().mvActivatedTapCircle());
        Q_EMIT closeRequested();
    });
    connect(m_primary, &QAbstractButton::clicked, this, &MelvoraOnboardingSheet::runPrimary);
    connect(m_secondary, &QAbstractButton::clicked, this, &MelvoraOnboardingSheet::runSecondary);
    // The first render fills the empty labels before any answer arrives. The fetch comes last,
    // when the signals are connected, so its changes reach render().
    render();
    QCoro::connect(m_flow->fetchStatus(), this, [] {});
}

QString MelvoraOnboardingSheet::header() const
{
    return m_header->text();
}

void MelvoraOnboardingSheet::render()
{
    const AppLocalizations texts = AppLocalizations::current();
    // The services may supply their own wording for some keys; without that function, the
    // localized fallback is used.
    const auto text = [this](const QString &key, const QString &fallback) {
        return m_services.text ? m_services.text(key, fallback) : fallback;
    };
    const bool busy = m_flow->isBusy();
    QString header;
    QString secondary;
    // A case that leaves `secondary` empty has no second button; only eligible and starter set it.
    // Where the main choice starts an import or the trial, `busy` is passed on to show the ring; a
    // refetch or the way to the shop passes false.
    switch (m_flow->currentCase()) {
    case MelvoraOnboardingCase::retryImport:
        header = texts.mvFreeTrialImportToConnect();
        m_primary->setContent(
            material::Icon::cloudDownload, texts.mvRetryImportSubscription(), texts.mvFreeTrialImportToConnect(), busy);
        break;
    case MelvoraOnboardingCase::statusFailed:
        header = texts.mvNetworkUnstableNoPlanInfo();
        m_primary->setContent(
            material::Icon::refresh, texts.mvNetworkUnstableTapRetry(), texts.mvRefetchPlanAndTrial(), false);
        break;
    case MelvoraOnboardingCase::hasPlan:
        header = texts.mvYouAlreadyHavePlan();
        m_primary->setContent(
            material::Icon::cloudDownload, texts.mvSubscribeNow(), texts.mvImportPlanNodesStart(), busy);
        break;
    case MelvoraOnboardingCase::eligible:
        header = texts.mvTryFreeOrBuyStarter();
        m_primary->setContent(material::Icon::rocketLaunch, texts.mvActivateFreeTrialNow(),
            text(u"mvTrialSpecs"_s, texts.mvTrialSpecs()), busy);
        secondary = text(u"mvAlreadyClaimedBuyStarter"_s, texts.mvAlreadyClaimedBuyStarter());
        break;
    case MelvoraOnboardingCase::starter:
        header = texts.mvBuyStarterForFullTest();
        m_primary->setContent(material::Icon::shoppingBag, text(u"mvBuyStarterPack"_s, texts.mvBuyStarterPack()),
            text(u"mvStarterPackSpecs"_s, texts.mvStarterPackSpecs()), false);
        secondary = texts.mvAlreadyBoughtRefresh();
        break;
    }
    m_header->setText(header);
    m_secondary->setOutlinedText(secondary);
    // An empty text hides the button, so the options page has no blank outlined row.
    m_secondary->setVisible(!secondary.isEmpty());
    // Both choices are locked while a step runs, whichever of them started it.
    m_primary->setEnabled(!busy);
    m_secondary->setEnabled(!busy);
    // Loading swaps the choices for the ring but leaves the header and the error label in view, as
    // they lie outside the stack.
    m_stack->setCurrentIndex(m_flow->isLoading() ? 0 : 1);
    m_error->setText(m_flow->errorText().value_or(QString()));
    m_error->setVisible(m_flow->errorText().has_value());
}

void MelvoraOnboardingSheet::runPrimary()
{
    // The buttons are disabled only while busy, so loading has to be checked here too; otherwise a
    // click could start a second step beside the status fetch.
    if (m_flow->isBusy() || m_flow->isLoading())
        return;
    switch (m_flow->currentCase()) {
    case MelvoraOnboardingCase::retryImport:
    case MelvoraOnboardingCase::hasPlan:
        // An import that is to be retried and a plan already held need the same step. The flow's
        // finished signal then closes the sheet, so nothing follows here.
        QCoro::connect(m_flow->subscribeAndClose(), this, [] {});
        break;
    case MelvoraOnboardingCase::statusFailed:
        QCoro::connect(m_flow->fetchStatus(), this, [] {});
        break;
    case MelvoraOnboardingCase::eligible:
        QCoro::connect(m_flow->applyTrial(), this, [] {});
        break;
    case MelvoraOnboardingCase::starter:
        openShop();
        break;
    }
}

void MelvoraOnboardingSheet::runSecondary()
{
    if (m_flow->isBusy() || m_flow->isLoading())
        return;
    switch (m_flow->currentCase()) {
    case MelvoraOnboardingCase::eligible:
        openShop();
        break;
    case MelvoraOnboardingCase::starter:
        // Someone who has already bought goes straight to the same step as the main choice for a
        // held plan, without passing through the shop.
        QCoro::connect(m_flow->subscribeAndClose(), this, [] {});
        break;
    // The other cases show no second button, so there is nothing to run.
    default:
        break;
    }
}

void MelvoraOnboardingSheet::openShop()
{
    // The sheet asks to close before the shop is opened, so the shop does not come up beneath it.
    // Without a goToShop function the choice only closes the sheet.
    Q_EMIT closeRequested();
    if (m_services.goToShop)
        m_services.goToShop();
}

QCoro::Task<> showMelvoraOnboarding(QWidget *context, MelvoraOnboardingServices services)
{
    // The address is taken before `services` is moved into the lambda below, which leaves nothing
    // to rely on in it. The presenter reads the mobile flag through this pointer each time it
    // asks.
    StateContainer *container = &services.container;
    AdaptivePresenter presenter([container] { return container->read(isMobileViewProvider); });
    // The lambda keeps the services and gives the sheet a copy, since its capture is const.
    auto opening = presenter.showSheet(context, [services = std::move(services)](QWidget *) -> QWidget * {
        auto *sheet = new MelvoraOnboardingSheet(services);
        // The sheet only asks to be closed and does not know how it is presented; the pop is done
        // here, with the sheet as context, so the connection ends with it.
        QObject::connect(sheet, &MelvoraOnboardingSheet::closeRequested, sheet, [sheet] { safeNestedPop(sheet); });
        return new AdaptiveSheetScaffold(
            sheet, AdaptiveSheetScaffold::Options { AppLocalizations::current().mvStartYourTest(), false, {}, {} });
    });
    // The presenter lives in this coroutine, so waiting here keeps it alive until showSheet() is
    // done, and the caller resumes only then.
    co_await std::move(opening);
}
