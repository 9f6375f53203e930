#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class BrowserSignIn;
class Clock;
class MelvoraAuthNotifier;
class MelvoraClientConfigSource;
class MelvoraPanelHosts;
class NetworkInformationSource;
class Preferences;

/// The runtime objects the sign-in page is built from; all outlive it.
struct SignInPageServices
{
    MelvoraAuthNotifier *auth = nullptr;
    MelvoraClientConfigSource *clientConfig = nullptr;
    MelvoraPanelHosts *hosts = nullptr;
    Preferences *preferences = nullptr;
    Clock *clock = nullptr;
    /// The client's one browser sign-in, fed by the link server.
    BrowserSignIn *browser = nullptr;
    /// The platform's connectivity for the offline check; none: the page goes ahead.
    NetworkInformationSource *connectivity = nullptr;
    std::function<void(const QString &)> logWarning;
};

/// The sign-in page under `parent`, wired to the client's session.
[[nodiscard]] QWidget *makeSignInPage(const SignInPageServices &services, QWidget *parent);
