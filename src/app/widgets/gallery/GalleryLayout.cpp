/*
 * Builds the plain containers that gallery pages are assembled from. The scroll page lays its
 * parts out on a backdrop and wraps that in a frameless scroll area, while titled sections and
 * rows have zero margins, so they nest without adding space at their edges.
 */
#include "gallery/GalleryLayout.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/TextLabel.h"
#include "theme/Theme.h"
#include "widgets/ScrollAreas.h"

void GalleryBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The scheme is read on each paint, so a changed colour shows at the next repaint.
    painter.fillRect(rect(), QColor::fromRgb(material::Theme::instance().scheme().surface));
}

QWidget *galleryScrollPage(
    const QList<QWidget *> &parts, QBoxLayout::Direction direction, int spacing, Qt::Alignment alignment)
{
    auto *content = new GalleryBackdrop;
    auto *layout = new QBoxLayout(direction, content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(spacing);
    for (QWidget *part : parts)
        layout->addWidget(part, 0, alignment);
    layout->addStretch(1);
    QScrollArea *scroll = framelessScroll();
    // setWidget takes ownership of the content and expects its layout to be in place already, so
    // this comes after the parts are added.
    scroll->setWidget(content);
    return scroll;
}

QWidget *galleryTitled(const QString &title, QWidget *content)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new material::TextLabel(title, material::TextStyle::titleSmall));
    column->addWidget(content);
    return box;
}

QWidget *galleryRow(const QList<QWidget *> &widgets, int spacing, Qt::Alignment alignment)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *w : widgets)
        layout->addWidget(w, 0, alignment);
    layout->addStretch(1);
    return row;
}
