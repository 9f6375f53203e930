/*
 * Accepts remote values and ignores them, finishing at once without storing anything.
 */
#include "network/RemoteConfigTargets.h"

#include "json/Json.h"

QCoro::Task<> NoRemotePanelHosts::applyRemote(Json)
{
    co_return;
}

QCoro::Task<> NoRemoteAppConfig::applyRemote(Json)
{
    co_return;
}
