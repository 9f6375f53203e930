#pragma once

#include "views/dashboard/DashboardServices.h"
#include "views/shell/ShellPages.h"
#include "views/tools/ToolsView.h"

/// Puts the onboarding, the banners and the tour on the dashboard when the
/// support features are at hand.
void addSupportToDashboard(const ShellPageContext &context, DashboardDeps &deps);

/// Opens the tickets (and, once they exist, the live chat and the tour) from
/// the tools page.
void addSupportToTools(const ShellPageContext &context, ToolsViewServices &services);

/// The support page with the live chat; nothing without the support features.
[[nodiscard]] QWidget *makeSupportPage(const ShellPageContext &context, QWidget *parent);
