#include "views/dashboard/DashboardPlaceholders.h"

#include <QVBoxLayout>

#include "l10n/AppLocalizations.h"
#include "views/dashboard/DashboardUi.h"
#include "widgets/CommonScaffold.h"

MelvoraRemoteBanner::MelvoraRemoteBanner(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

MelvoraUpdateBanner::MelvoraUpdateBanner(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

MelvoraConnectTipBubble::MelvoraConnectTipBubble(std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_onDismiss(std::move(onDismiss))
{
    setFixedHeight(0);
}

void MelvoraConnectTipBubble::dismiss()
{
    if (m_onDismiss)
        m_onDismiss();
}
