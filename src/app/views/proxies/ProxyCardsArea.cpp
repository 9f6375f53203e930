#include "views/proxies/ProxyCardsArea.h"

#include <QScrollBar>
#include <QVariantAnimation>

#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "views/proxies/FrameCoalescer.h"

ProxyCardsArea::ProxyCardsArea(const ProxiesPageServices &services, ProxyNameCache &names, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_services(services)
    , m_names(names)
    , m_painter(names, currentProxyLineHeights())
    , m_frames(new FrameCoalescer([this] { viewport()->update(); }, this))
{
    // Before the first frame: its cards would otherwise pay it.
    ProxyCardWarmUp::finish();
    setFrameShape(QFrame::NoFrame);
    // The page's surface shows through, as under the tab pages' grids; a
    // filled viewport left a band of another colour around the pinned header.
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(24);
    StateContainer &container = *m_services.container;
    m_testingRepaint.setSingleShot(true);
    connect(&m_testingRepaint, &QTimer::timeout, this, [this] { viewport()->update(); });
    const auto repaint = [this](const auto &) { m_frames->request(); };
    m_subscriptions.push_back(container.listen(delayDataSourceProvider, this, repaint));
    m_subscriptions.push_back(container.listen(groupsProvider, this, repaint));
    m_subscriptions.push_back(container.listen(selectedMapProvider, this, repaint));
}

ProxyCardsArea::~ProxyCardsArea() = default;

int ProxyCardsArea::coalescedFrames() const
{
    return m_frames->frames();
}
