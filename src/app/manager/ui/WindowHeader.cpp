/*
 * Draws the title strip and the application icon tile, and decides when the strip is shown.
 * WindowHeaderContainer listens to the OS version and the narrow-layout flag, turns them into one
 * show-or-hide decision and places the strip and its child by hand, without a Qt layout. The strip
 * acts on its top-level window: a left press starts a move and a double click toggles maximising.
 */
#include "manager/ui/WindowHeader.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "color/ColorScheme.h"
#include "providers/RuntimeState.h"
#include "theme/Theme.h"

using namespace Qt::StringLiterals;

WindowHeader::WindowHeader(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"windowHeaderWidget"_s);
    setFixedHeight(height);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    m_title = new QLabel(u"美沃 melvora"_s, this);
    m_title->setObjectName(u"windowTitleLabel"_s);
    // Lets presses on the text fall through to the strip, so the window can be dragged by its
    // title as well.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_title, 0, Qt::AlignCenter);
}

void WindowHeader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flags belong to the top-level window, which may not be known during construction, so
    // they are read on the first show and not on later ones.
    if (!m_loaded)
        loadFlags();
}

void WindowHeader::loadFlags()
{
    m_loaded = true;
    const QWidget *top = window();
    m_maximized = top->isMaximized();
    m_pinned = top->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void WindowHeader::toggleMaximize()
{
    QWidget *top = window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
    m_maximized = top->isMaximized();
}

void WindowHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The drag strip: the secondary colour at alpha 38 of 255.
    QColor strip = material::Theme::instance().color(&material::ColorScheme::secondary);
    strip.setAlpha(38);
    painter.fillRect(rect(), strip);
}

void WindowHeader::mousePressEvent(QMouseEvent *event)
{
    // The window system carries out the move from here on. The handle is null until the top-level
    // window has a native window, hence the check.
    if (event->button() == Qt::LeftButton) {
        if (QWindow *handle = window()->windowHandle())
            handle->startSystemMove();
    }
    QWidget::mousePressEvent(event);
}

void WindowHeader::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        toggleMaximize();
    QWidget::mouseDoubleClickEvent(event);
}

WindowHeaderContainer::WindowHeaderContainer(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
{
    setObjectName(u"windowHeaderContainerWidget"_s);
    // Reparenting also passes ownership: the container deletes the child with itself.
    if (m_child)
        m_child->setParent(this);
    // Must exist before relayout() runs, which uses m_header without a check.
    m_header = new WindowHeader(this);
    m_header->hide();
    relayout();
}

bool WindowHeaderContainer::showsHeader(int osVersion, bool mobileView)
{
    // Version 11 in the narrow layout gives true; version 10, or the wide layout on any version,
    // gives false.
    return osVersion > 10 && mobileView;
}

void WindowHeaderContainer::setLayoutState(int osVersion, bool mobileView)
{
    m_showHeader = showsHeader(osVersion, mobileView);
    relayout();
}

void WindowHeaderContainer::followLayout(StateContainer &container)
{
    // A change of either value reads both again, so the decision never mixes a new value with a
    // remembered one. The direct call at the end applies the current state without waiting for a
    // change.
    const auto update
        = [this, &container] { setLayoutState(container.read(versionProvider), container.read(isMobileViewProvider)); };
    m_versionSubscription = container.listen(versionProvider, this, [update](const int &) { update(); });
    m_mobileSubscription = container.listen(isMobileViewProvider, this, [update](const bool &) { update(); });
    update();
}

void WindowHeaderContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void WindowHeaderContainer::relayout()
{
    const int top = m_showHeader ? WindowHeader::height : 0;
    // With a height of 600 the child gets y 28 and height 572 under the header, or y 0 and the
    // full 600 without it.
    if (m_child)
        m_child->setGeometry(0, top, width(), height() - top);
    m_header->setVisible(m_showHeader);
    if (m_showHeader) {
        m_header->setGeometry(0, 0, width(), WindowHeader::height);
        m_header->raise();
    }
}

AppIcon::AppIcon(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"appIconWidget"_s);
    setFixedSize(sizeHint());
}

QSize AppIcon::sizeHint() const
{
    // 34 + 2 * 8 makes a square of 50 pixels, which the constructor also sets as the fixed size.
    return { iconSize + 2 * padding, iconSize + 2 * padding };
}

void AppIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const material::ColorScheme &scheme = material::Theme::instance().scheme();
    // A value of zero counts as not set and falls back to the plain surface colour.
    const QRgb fill = scheme.surfaceContainerHighest ? scheme.surfaceContainerHighest : scheme.surface;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 14, 14);
    painter.setClipPath(tile);
    painter.fillPath(tile, QColor::fromRgba(fill));
    // Shifted up by one pixel, as the artwork's optical centre sits low.
    const QRect target(padding, padding - 1, iconSize, iconSize);
    // On the 50-pixel tile the icon covers y 7 to 40, leaving 7 pixels above and 9 below.
    QIcon(u":/assets/images/icon.png"_s).paint(&painter, target);
}
