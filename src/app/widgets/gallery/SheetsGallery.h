#pragma once

#include <QString>
#include <QWidget>

#include <functional>

/// The gallery pages of the sheets, dialogs, popups, list items and editors.
struct SheetsGalleryPage
{
    QString name;
    QString title;
    std::function<QWidget *()> build;
};

[[nodiscard]] QList<SheetsGalleryPage> sheetsGalleryPages();

/// Opens the overlay named `what` ("sideSheet", "bottomSheet", "dialog",
/// "options", "popup", "editor") over the gallery, for review and screenshots.
void openSheetsGalleryOverlay(QWidget *gallery, const QString &what);
