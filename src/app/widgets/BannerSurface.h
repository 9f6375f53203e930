#pragma once

#include "theme/Colors.h"

class QWidget;

/// Paints the rounded surface of a banner behind its child `surface`, filled
/// in the theme's `role`; called from the banner's paint event.
void paintBannerSurface(QWidget *banner, const QWidget *surface, material::ColorRole role);
