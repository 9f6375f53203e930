#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class CoreController;
class DeviceInfo;
class GlobalState;
class HttpClient;
class LocalDiagnoser;
class MelvoraApi;
class MelvoraAuthNotifier;
class MelvoraIssueLog;
class MelvoraPanelHosts;
class StateContainer;
class System;
struct DetectionSettings;

/// What the report-an-issue sheet reads in the running client.
struct FeedbackWiring
{
    StateContainer &container;
    GlobalState &global;
    CoreController &core;
    System &system;
    /// The machine and system the client runs on.
    const DeviceInfo &device;
    HttpClient &http;
    /// The client that reaches the panel, and its hosts.
    HttpClient &panelHttp;
    MelvoraPanelHosts &panelHosts;
    MelvoraApi &api;
    MelvoraAuthNotifier &auth;
    MelvoraIssueLog *issueLog = nullptr;
    LocalDiagnoser &diagnoser;
    /// Hosts and time limits of the reachability probes.
    std::shared_ptr<const DetectionSettings> detection;
};

/// Opens the report-an-issue sheet over a widget.
[[nodiscard]] std::function<void(QWidget *context)> makeFeedbackSheetOpener(FeedbackWiring wiring);
