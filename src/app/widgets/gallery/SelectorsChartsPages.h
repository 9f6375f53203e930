#pragma once

class QWidget;

/// Gallery page of the choosers: tab bar, palette, colour scheme boxes,
/// subscription info, a free-form card and the scaled emoji text.
[[nodiscard]] QWidget *buildSelectorsGalleryPage();

/// Gallery page of the charts and the editable grid.
[[nodiscard]] QWidget *buildChartsGalleryPage();
