#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BrowserSignIn;
class Clock;
class ClockTimer;
class Preferences;
class SignInSession;
class QLabel;

namespace material
{
    class Button;
    class CircularProgressIndicator;
    class Overlay;
    class TextField;
    class TextLabel;
}

/// What the sign-in page works with; every pointer outlives the page.
struct SignInPageDependencies
{
    SignInSession *session = nullptr;
    Preferences *preferences = nullptr;
    Clock *clock = nullptr;
    /// The current connection kinds ("none" when offline); nothing when the
    /// platform reports none, and then the page goes ahead.
    std::function<std::optional<QStringList>()> connectivity;
    /// Shows the security check over `over`: the token, or nothing when closed.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *over, QString siteKey)> captcha;
    /// Browser sign-in; without one the Google button does nothing.
    BrowserSignIn *browser = nullptr;
    /// Opens a web page in the system browser.
    std::function<bool(const QUrl &)> openUrl;
};

/// The page shown while nobody is signed in: sign-in (e-mail, password,
/// remember-me) or sign-up (e-mail, a code when the service asks for one,
/// password, referral code), and the browser sign-in with Google. It never
/// navigates: the gate replaces it once the session is signed in.
class MelvoraLoginPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraLoginPage)

public:
    static constexpr auto rememberEmailKey = "melvora_remember_email";
    static constexpr int codeCountdownSeconds = 60;

    explicit MelvoraLoginPage(SignInPageDependencies dependencies, QWidget *parent = nullptr);
    ~MelvoraLoginPage() override;

    [[nodiscard]] bool isSignUpMode() const { return m_signUp; }
    [[nodiscard]] bool isRememberEmail() const { return m_rememberEmail; }
    [[nodiscard]] int countdown() const { return m_countdown; }
    [[nodiscard]] bool isCodeRequired() const;
    [[nodiscard]] bool isLoading() const;

Q_SIGNALS:
    /// A message was shown to the user.
    void messageShown(const QString &text);
    /// A submit, send or browser sign-in run has ended.
    void taskFinished();

public Q_SLOTS:
    void submit();
    void sendCode();
    void googleLogin();
    void toggleMode();
    void toggleRememberEmail();
    void openForgotPassword();

private:
    void buildUi();
    void applyState();
    [[nodiscard]] bool validate();
    [[nodiscard]] bool offlineGuard();
    void toast(const QString &text);
    void startCountdown();
    void tickCountdown();
    void runTask(QCoro::Task<> task);

    QCoro::Task<> runSubmit();
    QCoro::Task<> runSendCode();
    QCoro::Task<> runGoogleLogin();
    QCoro::Task<std::optional<QString>> captchaTokenIfNeeded();

    SignInPageDependencies m_deps;
    bool m_signUp = false;
    bool m_rememberEmail = true;
    int m_countdown = 0;
    std::unique_ptr<ClockTimer> m_countdownTimer;
    QPointer<material::Overlay> m_waitingDialog;
    bool m_browserPending = false;

    material::TextLabel *m_title = nullptr;
    material::TextLabel *m_subtitle = nullptr;
    material::TextField *m_email = nullptr;
    QWidget *m_codeSection = nullptr;
    material::TextField *m_code = nullptr;
    material::Button *m_send = nullptr;
    material::TextField *m_password = nullptr;
    QWidget *m_referralSection = nullptr;
    material::TextField *m_referral = nullptr;
    QWidget *m_rememberRow = nullptr;
    material::Button *m_remember = nullptr;
    material::Button *m_forgot = nullptr;
    material::Button *m_submit = nullptr;
    material::CircularProgressIndicator *m_submitProgress = nullptr;
    material::Button *m_google = nullptr;
    QLabel *m_googleMark = nullptr;
    material::TextLabel *m_googleLabel = nullptr;
    material::TextLabel *m_switchPrompt = nullptr;
    material::Button *m_switchMode = nullptr;
};
