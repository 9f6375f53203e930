/*
 * Shows two dismissible banners, one described by the remote configuration and one for a newer app
 * version. Each has a rebuild that reads the shared kit and either clears its id or tag and hides,
 * or fills in the content and shows. The dismiss buttons only record the dismissal; the change
 * signal of the dismissals leads back to rebuild, which does the hiding. The kit is held by
 * reference, so it has to outlive both banners and a subscription update still running.
 */
#include "views/melvora/MelvoraBannerViews.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "controls/Button.h"
#include "controls/IconView.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraBanners.h"
#include "melvora/MelvoraRemoteConfig.h"
#include "network/MelvoraUpdateVersion.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraSupportKit.h"
#include "widgets/BannerSurface.h"
#include "widgets/WrapLayout.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The banner's icon and text: as wide as the text on one line, and
    /// narrower, with the text wrapped, when the card is.
    class BannerLead final : public QWidget
    {
    public:
        // Adding the icon and the text to this layout makes them children of the lead, although
        // they were created on the banner's surface.
        BannerLead(material::IconView *icon, material::TextLabel *text)
            : m_icon(icon)
            , m_text(text)
        {
            auto *row = new QHBoxLayout(this);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            row->addWidget(icon, 0, Qt::AlignVCenter);
            row->addWidget(text, 1, Qt::AlignVCenter);
        }

        // Measures the text unwrapped, since a word-wrapping label would suggest a narrower,
        // taller shape. With an icon hint 20 wide and text advancing 200, the width is 20 + 10 +
        // 202 = 232. The 10 repeats the row's spacing from the constructor, so the two have to
        // change together.
        QSize sizeHint() const override
        {
            const QFontMetrics metrics(m_text->font());
            const int line = metrics.horizontalAdvance(m_text->text()) + 2;
            return { m_icon->sizeHint().width() + 10 + line,
                std::max(m_icon->sizeHint().height(), metrics.lineSpacing()) };
        }

    private:
        material::IconView *m_icon;
        material::TextLabel *m_text;
    };

    material::TextLabel *bannerText(QWidget *parent)
    {
        auto *text = new material::TextLabel(QString(), material::TextStyle::bodyMedium, parent);
        // Markup in the text is shown literally instead of being interpreted.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        // Changes a copy of the label's font, so the family and size of the text style are kept
        // and only the weight differs.
        QFont bold = text->font();
        bold.setWeight(QFont::DemiBold);
        text->setFont(bold);
        return text;
    }
}

MelvoraRemoteBanner::MelvoraRemoteBanner(MelvoraSupportKit &kit, QWidget *parent)
    : QWidget(parent)
    , m_kit(kit)
    , m_surface(new QWidget(this))
    , m_icon(new material::IconView(material::Icon::campaign, 20, m_surface))
    , m_text(bannerText(m_surface))
    , m_gotIt(new material::Button(QString(), material::ButtonVariant::text, m_surface))
    , m_action(new material::Button(QString(), material::ButtonVariant::filled, m_surface))
{
    setObjectName(u"melvoraRemoteBanner"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 14);
    outer->addWidget(m_surface);
    // The text and the buttons side by side, spread apart; the buttons go
    // under the text when the card is too narrow for both.
    auto *wrap = new WrapLayout(m_surface, 8, 6);
    wrap->setContentsMargins(14, 10, 14, 10);
    wrap->setSpreadRuns(true);
    wrap->setCentredInRun(true);
    m_text->setObjectName(u"remoteBannerTextLabel"_s);
    auto *lead = new BannerLead(m_icon, m_text);
    lead->setObjectName(u"remoteBannerLead"_s);
    wrap->addWidget(lead);
    auto *buttons = new QWidget(m_surface);
    buttons->setObjectName(u"remoteBannerButtons"_s);
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_gotIt->setObjectName(u"remoteBannerGotItButton"_s);
    m_action->setObjectName(u"remoteBannerActionButton"_s);
    m_action->setDensity(-2);
    row->addWidget(m_gotIt, 0, Qt::AlignVCenter);
    row->addWidget(m_action, 0, Qt::AlignVCenter);
    wrap->addWidget(buttons);

    // An empty id means no banner is shown, so there is nothing to record.
    connect(m_gotIt, &QAbstractButton::clicked, this, [this] {
        if (!m_id.isEmpty())
            m_kit.dismissals.add(m_id);
    });
    // Reads the action stored by the last rebuild at the time of the click, so one connection
    // serves every banner. A name not listed here does nothing, and rebuild hides the button for
    // it.
    connect(m_action, &QAbstractButton::clicked, this, [this] {
        if (m_actionName == u"open_cs"_s) {
            openMelvoraCs(m_kit, this);
        } else if (m_actionName == u"update_app"_s) {
            if (m_kit.manualCheckUpdate)
                m_kit.manualCheckUpdate();
        } else if (m_actionName == u"update_sub"_s) {
            // Runs the task without blocking the click. The continuation is empty because the
            // coroutine reports its own outcome.
            QCoro::connect(updateSubscription(), this, [] {});
        }
    });
    connect(&m_kit.config, &MelvoraRemoteConfig::revisionChanged, this, &MelvoraRemoteBanner::rebuild);
    connect(&m_kit.dismissals, &MelvoraBannerDismissals::changed, this, &MelvoraRemoteBanner::rebuild);
    connect(&material::Theme::instance(), &material::Theme::changed, this, &MelvoraRemoteBanner::rebuild);
    rebuild();
}

QString MelvoraRemoteBanner::shownId() const
{
    // Tests the banner's own hidden flag, not isVisible, so the id is still reported while a
    // parent is not on screen.
    return isHidden() ? QString() : m_id;
}

void MelvoraRemoteBanner::rebuild()
{
    const std::optional<MelvoraBanner> &banner = m_kit.config.current().banner;
    const qint64 now = m_kit.service.clock.now().toMSecsSinceEpoch();
    // Hides when there is no banner, when it is not active at the present time, or when its id was
    // dismissed. The time is checked on each run, so a theme change or a dismissal elsewhere also
    // re-evaluates it.
    if (!banner || !melvoraBannerActiveAt(*banner, now) || m_kit.dismissals.contains(banner->id)) {
        m_id.clear();
        hide();
        return;
    }
    const AppLocalizations texts = AppLocalizations::current();
    m_id = banner->id;
    m_level = banner->level;
    m_actionName = banner->action;
    // Any level other than "warn" gets the ordinary icon and colours. paintEvent makes the same
    // test, which keeps the foreground matched to its container colour.
    const bool warn = m_level == u"warn"_s;
    const material::ColorRole foreground
        = warn ? &material::ColorScheme::onErrorContainer : &material::ColorScheme::onSecondaryContainer;
    m_icon->setIcon(warn ? material::Icon::warningAmber : material::Icon::campaign);
    m_icon->setColorRole(foreground);
    m_text->setColorRole(foreground);
    m_text->setText(banner->text);
    m_gotIt->setText(texts.mvGotIt());
    m_gotIt->setContentColorRole(foreground);
    // Stays empty for an unknown or missing action, which hides the action button below and leaves
    // only the dismiss button.
    QString label;
    if (m_actionName == u"open_cs"_s)
        label = texts.mvContactSupport();
    else if (m_actionName == u"update_app"_s)
        label = texts.goDownload();
    else if (m_actionName == u"update_sub"_s)
        label = texts.mvUpdateSubShort();
    m_action->setText(label);
    m_action->setVisible(!label.isEmpty());
    show();
    // The background depends on the level, so a banner that is already visible needs a repaint
    // when, for example, its level turns to "warn"; show() alone would do nothing then.
    update();
}

// The banner may be destroyed while the update is awaited. Everything needed afterwards is
// therefore taken into locals before the wait: the kit as a reference and the banner as a guarded
// pointer that turns null.
QCoro::Task<> MelvoraRemoteBanner::updateSubscription()
{
    const QPointer<MelvoraRemoteBanner> self(this);
    MelvoraSupportKit &kit = m_kit;
    // Stays false when the kit has no update function, so that case takes the same path as a
    // failed update.
    bool ok = false;
    if (kit.updateSubscription) {
        auto updating = kit.updateSubscription();
        ok = co_await std::move(updating);
    }
    // Fetched after the wait, so the message uses the texts current at that moment.
    const AppLocalizations texts = AppLocalizations::current();
    if (ok) {
        kit.service.notify(texts.mvSubscriptionUpdated());
        co_return;
    }
    // The plan guide takes over for an account without a usable plan.
    if (kit.guideIfNoPlan && kit.guideIfNoPlan(self ? static_cast<QWidget *>(self.data()) : nullptr))
        co_return;
    // Reached only when the update did not succeed and the plan guide is unset or returned false,
    // so the user gets either the guide or this message, not both.
    kit.service.notify(texts.mvUpdateFailedRetry());
}

void MelvoraRemoteBanner::paintEvent(QPaintEvent *)
{
    paintBannerSurface(this, m_surface,
        m_level == u"warn"_s ? &material::ColorScheme::errorContainer : &material::ColorScheme::secondaryContainer);
}

MelvoraUpdateBanner::MelvoraUpdateBanner(MelvoraSupportKit &kit, QWidget *parent)
    : QWidget(parent)
    , m_kit(kit)
    , m_surface(new QWidget(this))
    , m_text(bannerText(m_surface))
{
    setObjectName(u"melvoraUpdateBanner"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 14);
    outer->addWidget(m_surface);
    auto *row = new QHBoxLayout(m_surface);
    row->setContentsMargins(14, 10, 12, 10);
    row->setSpacing(0);
    const material::ColorRole foreground = &material::ColorScheme::onPrimaryContainer;
    auto *icon = new material::IconView(material::Icon::newReleases, 20, m_surface);
    icon->setColorRole(foreground);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    m_text->setObjectName(u"updateBannerTextLabel"_s);
    m_text->setColorRole(foreground);
    // The text takes all the spare width, which pushes both buttons to the right edge.
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    auto *later = new material::Button(texts.mvUpdateLater(), material::ButtonVariant::text, m_surface);
    later->setObjectName(u"updateBannerLaterButton"_s);
    later->setContentColorRole(foreground);
    row->addWidget(later, 0, Qt::AlignVCenter);
    auto *now = new material::Button(texts.goDownload(), material::ButtonVariant::filled, m_surface);
    now->setObjectName(u"updateBannerNowButton"_s);
    now->setDensity(-2);
    row->addWidget(now, 0, Qt::AlignVCenter);

    // The dismissal is stored for this tag, not for update banners in general.
    connect(later, &QAbstractButton::clicked, this, [this] {
        if (!m_tag.isEmpty())
            m_kit.dismissals.dismissUpdate(m_tag);
    });
    connect(now, &QAbstractButton::clicked, this, [this] {
        if (m_kit.manualCheckUpdate)
            m_kit.manualCheckUpdate();
    });
    connect(&m_kit.updateVersion, &MelvoraUpdateVersion::stateChanged, this, &MelvoraUpdateBanner::rebuild);
    connect(&m_kit.dismissals, &MelvoraBannerDismissals::changed, this, &MelvoraUpdateBanner::rebuild);
    // The texts do not depend on the theme, so a repaint is enough here. qOverload picks the
    // update() without arguments among its overloads.
    connect(&material::Theme::instance(), &material::Theme::changed, this, qOverload<>(&QWidget::update));
    rebuild();
}

QString MelvoraUpdateBanner::shownTag() const
{
    return isHidden() ? QString() : m_tag;
}

void MelvoraUpdateBanner::rebuild()
{
    const std::optional<QString> tag = m_kit.updateVersion.state();
    // Only the dismissed tag is held back: after dismissing "v1.2" the banner stays hidden for
    // "v1.2" but shows again once the state becomes "v1.3". A missing or empty tag counts as no
    // update.
    if (!tag || tag->isEmpty() || m_kit.dismissals.dismissedUpdateTag() == tag) {
        // With the tag cleared, the handler of the later button has nothing to dismiss.
        m_tag.clear();
        hide();
        return;
    }
    m_tag = *tag;
    m_text->setText(AppLocalizations::current().mvNewVersionAvailable(m_tag));
    show();
}

void MelvoraUpdateBanner::paintEvent(QPaintEvent *)
{
    paintBannerSurface(this, m_surface, &material::ColorScheme::primaryContainer);
}
