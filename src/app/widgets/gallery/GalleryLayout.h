#pragma once

#include <QBoxLayout>
#include <QList>
#include <QString>
#include <QWidget>

/// Building blocks the gallery pages share: a backdrop in the scheme's surface
/// colour, a titled section and a row of samples.
class GalleryBackdrop : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// A scrolling page on the backdrop: the parts one after another in the
/// given direction, 24 px from the edges, each aligned as `alignment` says.
QWidget *galleryScrollPage(
    const QList<QWidget *> &parts, QBoxLayout::Direction direction, int spacing, Qt::Alignment alignment = {});
/// `content` under a small title.
QWidget *galleryTitled(const QString &title, QWidget *content);
/// The widgets side by side, left-aligned, each aligned as `alignment` says.
QWidget *galleryRow(const QList<QWidget *> &widgets, int spacing = 12, Qt::Alignment alignment = {});
