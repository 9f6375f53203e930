#pragma once

#include <QCoroTask>

class CorePort;
class StateContainer;

namespace TrafficSampler
{
    /// Appends the core's current traffic to the samples (the last 30 stay)
    /// and stores its total, both counted as the settings ask (proxied
    /// traffic only, or all). A sample the core cannot give is skipped.
    QCoro::Task<> sample(StateContainer &container, CorePort &core);
}
