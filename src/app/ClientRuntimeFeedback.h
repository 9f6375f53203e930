#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class CoreController;
class GlobalState;
class HttpClient;
class LocalDiagnoser;
class MelvoraApi;
class MelvoraAuthNotifier;
class MelvoraIssueLog;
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
    HttpClient &http;
    MelvoraApi &api;
    MelvoraAuthNotifier &auth;
    MelvoraIssueLog *issueLog = nullptr;
    LocalDiagnoser &diagnoser;
    /// Hosts and time limits of the reachability probes.
    std::shared_ptr<const DetectionSettings> detection;
};

/// Opens the report-an-issue sheet over a widget.
[[nodiscard]] std::function<void(QWidget *context)> makeFeedbackSheetOpener(FeedbackWiring wiring);
