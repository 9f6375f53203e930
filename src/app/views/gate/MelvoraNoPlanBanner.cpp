/*
 * Derives a message strip from the account's trial stage, its plan and the import status.
 * Everything shown is worked out in rebuild, which runs once at construction and again when the
 * auth state or the importing flag changes, so no plan data is stored here. The buttons hand over
 * to the plan guide: the main one to the shop page, the trial one to the onboarding. The
 * background is painted by the banner itself behind a child surface that holds the row.
 */
#include "views/gate/MelvoraNoPlanBanner.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/IconView.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraPlanRules.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "theme/Theme.h"
#include "views/gate/MelvoraPlanGuide.h"
#include "widgets/BannerSurface.h"

using namespace Qt::StringLiterals;

namespace
{
    // The banner's glyph of the material icon font.
    constexpr char32_t noPlanBannerGlyph = 0xEF2E;
}

MelvoraNoPlanBanner::MelvoraNoPlanBanner(MelvoraAuthNotifier &auth, MelvoraSubscriptionImport &import,
    MelvoraPlanGuide &guide, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_import(import)
    , m_guide(guide)
    , m_clock(clock)
    , m_surface(new QWidget(this))
    , m_text(new material::TextLabel(m_surface))
    , m_trialButton(new material::Button(QString(), material::ButtonVariant::text, m_surface))
    , m_mainButton(new material::Button(QString(), material::ButtonVariant::filled, m_surface))
{
    setObjectName(u"melvoraNoPlanBanner"_s);
    auto *outer = new QVBoxLayout(this);
    // The gap of 14 below the surface belongs to the banner, so it goes away together with the
    // banner when that hides.
    outer->setContentsMargins(0, 0, 0, 14);
    outer->addWidget(m_surface);

    auto *row = new QHBoxLayout(m_surface);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(12);
    auto *icon = new material::IconView(static_cast<material::Icon>(noPlanBannerGlyph), 20, m_surface);
    icon->setColorRole(&material::ColorScheme::onTertiaryContainer);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    // This comes to 10 - 12 = -2, which offsets the row's spacing of 12 towards a gap of 10
    // between glyph and message.
    row->addSpacing(10 - row->spacing());
    m_text->setObjectName(u"noPlanMessageLabel"_s);
    m_text->setTextStyle(material::TextStyle::bodyMedium);
    m_text->setColorRole(&material::ColorScheme::onTertiaryContainer);
    m_text->setWordWrap(true);
    // The weight is changed on a copy of the label's font, taken after the text style is set so
    // that it builds on that style.
    QFont bold = m_text->font();
    bold.setWeight(QFont::DemiBold);
    m_text->setFont(bold);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    m_trialButton->setObjectName(u"freeTrialButton"_s);
    m_trialButton->setContentColorRole(&material::ColorScheme::onTertiaryContainer);
    row->addWidget(m_trialButton, 0, Qt::AlignVCenter);
    m_mainButton->setObjectName(u"planMainButton"_s);
    m_mainButton->setDensity(-2);
    row->addWidget(m_mainButton, 0, Qt::AlignVCenter);

    connect(m_mainButton, &QPushButton::clicked, this, [this] { m_guide.goToShop(); });
    connect(m_trialButton, &QPushButton::clicked, this, [this] { m_guide.openOnboarding(this); });
    connect(&m_auth, &MelvoraAuthNotifier::stateChanged, this, &MelvoraNoPlanBanner::rebuild);
    connect(&m_import, &MelvoraSubscriptionImport::importingChanged, this, &MelvoraNoPlanBanner::rebuild);
    // The surface colour is looked up while painting, so a theme change needs a repaint but no
    // rebuild.
    connect(&material::Theme::instance(), &material::Theme::changed, this, qOverload<>(&QWidget::update));
    // Settles text and visibility at once, as the signals above report later changes only.
    rebuild();
}

MelvoraNoPlanBanner::~MelvoraNoPlanBanner() = default;

QString MelvoraNoPlanBanner::message() const
{
    // Tests the banner's own hidden flag rather than isVisible, so the message can be read even
    // while a parent is not shown. The label keeps its old text after hide, hence the check.
    return isHidden() ? QString() : m_text->text();
}

void MelvoraNoPlanBanner::rebuild()
{
    const std::optional<MelvoraUser> &user = m_auth.state().user;
    const MelvoraTrialStage stage = melvoraTrialStage(user, m_clock);
    const bool lacks = melvoraUserLacksPlan(user, m_clock);
    // A running import hides the banner whatever the plan says; importingChanged brings it back
    // through rebuild.
    if ((!lacks && stage == MelvoraTrialStage::none) || m_import.importing()) {
        hide();
        return;
    }
    const bool expired = melvoraPlanExpired(user, m_clock);
    const AppLocalizations texts = AppLocalizations::current();
    QString message;
    // The trial stage takes precedence: the expired flag counts for the wording and the buttons
    // just when the stage is none.
    switch (stage) {
    case MelvoraTrialStage::none:
        message = expired ? texts.mvPlanExpiredBanner() : texts.mvNoPlanBanner();
        break;
    case MelvoraTrialStage::low:
        message = texts.mvTrialLowBanner(user ? melvoraGbLeft(*user) : u"0.0 GB"_s);
        break;
    case MelvoraTrialStage::used:
        message = texts.mvTrialEndedBanner();
        break;
    case MelvoraTrialStage::expired:
        message = texts.mvTrialExpiredBanner();
        break;
    }
    m_text->setText(message);
    m_mainButton->setText(stage != MelvoraTrialStage::none ? texts.mvUpgradePlan()
            : expired                                      ? texts.mvRenewNow()
                                                           : texts.shop());
    m_trialButton->setText(texts.mvTryFreeFirst());
    // A trial is offered to an account with neither a trial stage nor an expired plan; in the
    // other cases the main button stands alone.
    m_trialButton->setVisible(stage == MelvoraTrialStage::none && !expired);
    show();
}

void MelvoraNoPlanBanner::paintEvent(QPaintEvent *)
{
    paintBannerSurface(this, m_surface, &material::ColorScheme::tertiaryContainer);
}
