#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>

#include <vector>

#include "providers/StateContainer.h"
#include "views/proxies/ProxiesPageServices.h"
#include "views/proxies/ProxyCardPainter.h"

class FrameCoalescer;
class QVariantAnimation;

/// The painted card views of the proxies page (the list of groups, a
/// group's grid): a frameless scroll area without a horizontal bar that
/// repaints at most once a frame when latencies, groups or selections change.
class ProxyCardsArea : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxyCardsArea)

public:
    ~ProxyCardsArea() override;

    /// Cards painted by the last paint.
    [[nodiscard]] int lastPaintedCards() const { return m_lastPainted; }
    /// Frames delivered after state changes.
    [[nodiscard]] int coalescedFrames() const;

protected:
    ProxyCardsArea(const ProxiesPageServices &services, ProxyNameCache &names, QWidget *parent);

    ProxiesPageServices m_services;
    ProxyNameCache &m_names;
    ProxyCardPainter m_painter;
    FrameCoalescer *m_frames;
    /// Repaints once the cards that show a finished test as running may show its result.
    QTimer m_testingRepaint;
    QPointer<QVariantAnimation> m_scroll;
    std::vector<StateSubscription> m_subscriptions;
    int m_lastPainted = 0;
};
