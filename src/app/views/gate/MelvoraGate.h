#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class Clock;
class ClockTimer;
class MelvoraAuthNotifier;
class MelvoraSubscriptionImport;
class QStackedLayout;
struct MelvoraAuthState;

/// Stands in front of everything the user sees: a splash while the stored
/// session is restored, the sign-in page while nobody is signed in, the home
/// shell once signed in. Once per session it makes sure the service profile
/// exists; after a failed import right after an interactive sign-in it
/// guides a user without a plan.
class MelvoraGate final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraGate)

public:
    using Builder = std::function<QWidget *(QWidget *parent)>;

    /// What the gate shows; each is built on first need.
    struct Builders
    {
        Builder splash; ///< empty: the plain splash
        Builder signIn;
        Builder home;
    };

    struct Dependencies
    {
        MelvoraAuthNotifier &auth;
        MelvoraSubscriptionImport &import;
        Clock &clock;
        /// Shows plan guidance without a context; whether it showed any.
        std::function<bool()> guideIfNoPlan {};
    };

    enum class Screen
    {
        none,
        splash,
        signIn,
        home,
    };

    /// After a failed interactive import, the guidance waits this long.
    static constexpr std::chrono::milliseconds guidanceDelay { 900 };

    MelvoraGate(Dependencies dependencies, Builders builders, QWidget *parent = nullptr);
    ~MelvoraGate() override;

    [[nodiscard]] Screen screen() const { return m_screen; }
    [[nodiscard]] QWidget *currentPage() const;
    /// The home shell of the signed-in session; a new one for every session.
    [[nodiscard]] QWidget *home() const { return m_home; }

private:
    void follow(const MelvoraAuthState &state);
    void show(Screen screen);
    QCoro::Task<> ensureSubscription(qint64 epoch, bool fromRestore);

    Dependencies m_deps;
    Builders m_builders;
    QStackedLayout *m_stack;
    QPointer<QWidget> m_splash;
    QPointer<QWidget> m_signIn;
    QPointer<QWidget> m_home;
    Screen m_screen = Screen::none;
    std::optional<std::pair<int, qint64>> m_watched;
    std::optional<qint64> m_ensuredEpoch;
    bool m_cameFromRestore = false;
    std::unique_ptr<ClockTimer> m_guidance;
};

/// The splash: a plain page with a centred circular progress indicator.
[[nodiscard]] QWidget *makeMelvoraSplash(QWidget *parent);
