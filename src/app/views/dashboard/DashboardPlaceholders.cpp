/*
 * Builds and paints the tip bubble: an icon, a wrapping text and a button in a row inside an inner
 * box, which the paint handler passes on as the surface to draw. A click on the button runs
 * dismiss, which does no more than call the callback given at construction, so taking the bubble
 * off the screen is up to the owner.
 */
#include "views/dashboard/DashboardPlaceholders.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/IconView.h"
#include "controls/TextLabel.h"
#include "theme/Theme.h"

#include "l10n/AppLocalizations.h"
#include "views/dashboard/DashboardUi.h"
#include "widgets/BannerSurface.h"
#include "widgets/CommonScaffold.h"

MelvoraConnectTipBubble::MelvoraConnectTipBubble(std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_onDismiss(std::move(onDismiss))
    , m_box(new QWidget(this))
{
    setObjectName(QStringLiteral("connectTipBubble"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 10);
    outer->addWidget(m_box);
    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(8);
    // This role pairs with the primaryContainer surface painted in paintEvent; change both
    // together or the text may lose its contrast.
    const material::ColorRole foreground = &material::ColorScheme::onPrimaryContainer;
    auto *icon = new material::IconView(material::Icon::lightbulb, 18, m_box);
    icon->setColorRole(foreground);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *text = new material::TextLabel(
        AppLocalizations::current().mvTipConnectFirst(), material::TextStyle::bodySmall, m_box);
    text->setObjectName(QStringLiteral("connectTipLabel"));
    text->setWordWrap(true);
    text->setColorRole(foreground);
    // Only the text stretches, so it wraps in the width the icon and the button leave.
    row->addWidget(text, 1, Qt::AlignVCenter);
    auto *gotIt = new material::Button(AppLocalizations::current().mvGotIt(), material::ButtonVariant::text, m_box);
    gotIt->setObjectName(QStringLiteral("connectTipGotItButton"));
    gotIt->setDensity(-2);
    gotIt->setContentColorRole(foreground);
    row->addWidget(gotIt, 0, Qt::AlignVCenter);
    connect(gotIt, &QAbstractButton::clicked, this, &MelvoraConnectTipBubble::dismiss);
    setMaximumWidth(420);
}

void MelvoraConnectTipBubble::paintEvent(QPaintEvent *)
{
    paintBannerSurface(this, m_box, &material::ColorScheme::primaryContainer);
}

void MelvoraConnectTipBubble::dismiss()
{
    // The callback may be empty, and calling an empty std::function would throw.
    if (m_onDismiss)
        m_onDismiss();
}
