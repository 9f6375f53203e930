#pragma once

#include <QStringList>
#include <QWidget>

class QStackedWidget;

/// The app's widget families, one page each, for looking at them in light
/// and dark and for screenshot review.
class WidgetsGallery final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WidgetsGallery)

public:
    explicit WidgetsGallery(QWidget *parent = nullptr);

    /// Page names, in order: "scaffold", "cards", "texts", "controls", "grid", "effects", the
    /// sheets pages ("lists", "overlays"), then "selectors", "charts".
    [[nodiscard]] static QStringList pageNames();
    void showPage(const QString &name);

private:
    QStackedWidget *m_pages;
};
