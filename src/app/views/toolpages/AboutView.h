#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "providers/StateContainer.h"

class Clock;
class ClockTimer;
class GlobalState;

/// Where the about page's links lead; settings of the deployment.
struct AboutLinks
{
    QString avatarCredit;
    QUrl avatarPage;
    QUrl sourceRepository;

    /// The deployment's values, set at build time (MELVORA_ABOUT_AVATAR_CREDIT,
    /// MELVORA_ABOUT_AVATAR_URL, MELVORA_ABOUT_SOURCE_URL). Unset: a generic
    /// credit line and the pages "avatars" and "source" under `officialSite`.
    [[nodiscard]] static AboutLinks fromBuild(const QString &officialSite);
};

/// What the about page works with.
struct AboutViewServices
{
    StateContainer *container = nullptr;
    /// The version and the notices.
    GlobalState *global = nullptr;
    Clock *clock = nullptr;
    /// The service's text of a key for the current language, else the fallback.
    std::function<QString(const QString &key, const QString &fallback)> remoteText;
    std::function<QString()> telegramUrl;
    std::function<QString()> officialSiteUrl;
    AboutLinks links;
    /// Hands an address to the default browser.
    std::function<void(const QUrl &)> openLink;
};

/// Counts quick taps: the fifth tap, each less than a second after the one
/// before, runs `onEnter` and starts the count again.
class DeveloperModeDetector final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeveloperModeDetector)

public:
    static constexpr std::chrono::milliseconds resetAfter { 1000 };
    static constexpr int taps = 5;

    DeveloperModeDetector(Clock &clock, std::function<void()> onEnter, QObject *parent = nullptr);
    ~DeveloperModeDetector() override;

    void handleTap();
    [[nodiscard]] int count() const { return m_count; }

private:
    Clock &m_clock;
    std::function<void()> m_onEnter;
    int m_count = 0;
    std::unique_ptr<ClockTimer> m_timer;
};

/// "About": icon, name, version and tagline, and the links of "More". Five
/// quick taps on the header switch developer mode on.
class AboutView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutView)

public:
    explicit AboutView(AboutViewServices services, QWidget *parent = nullptr);
    ~AboutView() override;

    [[nodiscard]] DeveloperModeDetector *detector() const { return m_detector; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void enterDeveloperMode();

    AboutViewServices m_services;
    DeveloperModeDetector *m_detector;
    QWidget *m_header = nullptr;
};
