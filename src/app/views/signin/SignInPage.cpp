/*
 * Builds the form for signing in and signing up, and runs its flows: submitting, sending an e-mail
 * code, and signing in through the browser. One form serves both modes; applyState redraws it from
 * the mode, the session's status and configuration, the countdown and the remember choice. The
 * slots refuse a second start and hand a coroutine to runTask. The page can be destroyed while a
 * coroutine waits, so each holds a QPointer to it and checks that before touching the page again.
 * A successful login shows no message here; a failed one ends in a toast.
 */
#include "views/signin/SignInPage.h"

#include <QByteArray>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <QCoroTask>

#include <chrono>
#include <utility>

#include "common/Clock.h"
#include "controls/Button.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextField.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "overlays/Dialog.h"
#include "overlays/Notifier.h"
#include "settings/Preferences.h"
#include "theme/Theme.h"
#include "views/signin/BrowserSignIn.h"
#include "views/signin/SignInSession.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    constexpr auto signInMessageDuration = 4000ms;

    // The four-colour "G" of the Google sign-in button.
    constexpr auto googleMarkSvg
        = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">)"
          R"(<path fill="#4285F4" d="M46.98 24.55c0-1.57-.15-3.09-.38-4.55H24v9.02h12.94)"
          R"(c-.58 2.96-2.26 5.48-4.78 7.18l7.73 6c4.51-4.18 7.09-10.36 7.09-17.65z"/>)"
          R"(<path fill="#34A853" d="M24 48c6.48 0 11.93-2.13 15.89-5.81l-7.73-6c-2.15 )"
          R"(1.45-4.92 2.3-8.16 2.3-6.26 0-11.57-4.22-13.47-9.91l-7.98 6.19C6.51 42.62 )"
          R"(14.62 48 24 48z"/>)"
          R"(<path fill="#FBBC05" d="M10.53 28.59c-.48-1.45-.76-2.99-.76-4.59s.27-3.14.)"
          R"(76-4.59l-7.98-6.19C.92 16.46 0 20.12 0 24c0 3.88.92 7.54 2.56 10.78l7.97-6.19z"/>)"
          R"(<path fill="#EA4335" d="M24 9.5c3.54 0 6.71 1.22 9.21 3.6l6.85-6.85C35.9 2.38 )"
          R"(30.47 0 24 0 14.62 0 6.51 5.38 2.56 13.22l7.98 6.19C12.43 13.72 17.74 9.5 24 )"
          R"(9.5z"/></svg>)";

    QPixmap signInGoogleMark(int size, qreal dpr)
    {
        // The pixmap is made in device pixels but painted in logical ones: size 20 at a ratio of 2
        // gives 40 by 40 pixels, while the drawing below still uses 0 to 20.
        QPixmap pixmap(QSize(size, size) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QSvgRenderer renderer { QByteArray(googleMarkSvg) };
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(0, 0, size, size));
        return pixmap;
    }

    QPixmap signInAppIcon(int size, qreal dpr)
    {
        const QPixmap source(u":/assets/images/icon.png"_s);
        // A missing resource gives an empty pixmap, so the icon's label stays blank but keeps its
        // fixed size.
        if (source.isNull())
            return {};
        QPixmap pixmap(QSize(size, size) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, size, size), 16, 16);
        painter.setClipPath(clip);
        // Expanding fills the square and lets the longer side stick out. A 100 by 50 source at
        // size 64 becomes 128 by 64 and is drawn from x = (64 - 128) / 2 = -32, so the clip trims
        // both sides equally.
        const QSize scaled = source.size().scaled(QSize(size, size), Qt::KeepAspectRatioByExpanding);
        painter.drawPixmap(QRect(QPoint((size - scaled.width()) / 2, (size - scaled.height()) / 2), scaled), source);
        return pixmap;
    }

    material::Icon signInGlyph(quint32 codePoint, material::Icon fallback)
    {
        // The fallback is used when the old code point has no matching icon.
        return material::Icons::fromLegacyCodePoint(codePoint).value_or(fallback);
    }

    /// The field label: the text and, when required, a red " *".
    QWidget *signInFieldLabel(const QString &text, bool required, QWidget *parent)
    {
        auto *row = new QWidget(parent);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(2, 0, 0, 6);
        layout->setSpacing(0);
        layout->addWidget(new material::TextLabel(text, material::TextStyle::bodySmall, row));
        if (required) {
            auto *star = new material::TextLabel(u" *"_s, material::TextStyle::bodySmall, row);
            star->setColorRole(&material::ColorScheme::error);
            layout->addWidget(star);
        }
        layout->addStretch();
        return row;
    }

    material::TextField *signInField(
        const QString &objectName, const QString &hint, material::Icon icon, QWidget *parent)
    {
        auto *field = new material::TextField(parent);
        field->setObjectName(objectName);
        field->setPlaceholderText(hint);
        field->setLeadingIcon(icon);
        return field;
    }

    /// A centred line in the muted colour under or above the form's controls.
    material::TextLabel *signInNote(const QString &objectName, QWidget *parent)
    {
        auto *note = new material::TextLabel(QString(), material::TextStyle::bodySmall, parent);
        note->setObjectName(objectName);
        note->setAlignment(Qt::AlignCenter);
        note->setColorRole(&material::ColorScheme::onSurfaceVariant);
        return note;
    }
}

MelvoraLoginPage::MelvoraLoginPage(SignInPageDependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
{
    setObjectName(u"signInPage"_s);
    // Has to run before the connections and the remembered address, because both work on the
    // widgets it creates.
    buildUi();
    // A status change locks or unlocks the form, and a configuration change can show or hide the
    // code field; both are covered by a full redraw.
    connect(m_deps.session, &SignInSession::statusChanged, this, &MelvoraLoginPage::applyState);
    connect(m_deps.session, &SignInSession::clientConfigChanged, this, &MelvoraLoginPage::applyState);
    if (m_deps.preferences) {
        const QString remembered
            = m_deps.preferences->getString(QString::fromLatin1(rememberEmailKey)).value_or(QString());
        if (!remembered.isEmpty())
            m_email->setText(remembered);
    }
    // Draws the form without waiting for the configuration. Until that is read, isCodeRequired is
    // false and the code field stays hidden.
    applyState();
    // Whether sign-up needs an e-mail code is known once the configuration is read.
    if (!m_deps.session->currentClientConfig())
        QCoro::connect(m_deps.session->clientConfig(), this, [](const MelvoraClientConfig &) {});
}

MelvoraLoginPage::~MelvoraLoginPage()
{
    // The timer's callback uses this page, so it goes first.
    m_countdownTimer.reset();
    // The dialog is a separate widget that would otherwise stay open with nobody waiting for it.
    if (m_waitingDialog)
        m_waitingDialog->dismiss();
    // The flag limits the cancel to a sign-in this page is waiting for; the browser object comes
    // from outside and may be serving someone else.
    if (m_browserPending && m_deps.browser)
        m_deps.browser->cancel();
}

bool MelvoraLoginPage::isCodeRequired() const
{
    const std::optional<MelvoraClientConfig> config = m_deps.session->currentClientConfig();
    // A configuration that has not been read counts as no code needed. Both the field's visibility
    // and validate use this answer, so a hidden field cannot block the form.
    return m_signUp && config && config->isEmailVerify;
}

bool MelvoraLoginPage::isLoading() const
{
    // The session owns this state, so a login it is running locks the form even if it was started
    // elsewhere.
    return m_deps.session->status() == MelvoraAuthStatus::loggingIn;
}

// Creates the widgets once, from top to bottom. Texts that differ between the two modes are left
// empty here and filled in by applyState, which has to run before the page is shown.
void MelvoraLoginPage::buildUi()
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"signInScrollArea"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas grows with the viewport, so the stretches above and below the form centre it when
    // there is room; when there is not, they shrink to nothing and the area scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *canvas = new QWidget(scroll);
    canvas->setAutoFillBackground(false);
    auto *canvasLayout = new QHBoxLayout(canvas);
    canvasLayout->setContentsMargins(28, 24, 28, 24);
    auto *form = new QWidget(canvas);
    form->setObjectName(u"signInForm"_s);
    // Limits the form on wide windows; the stretches on both sides take up the rest.
    form->setMaximumWidth(400);
    canvasLayout->addStretch();
    canvasLayout->addWidget(form, 1);
    canvasLayout->addStretch();
    scroll->setWidget(canvas);

    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();

    auto *icon = new QLabel(form);
    icon->setObjectName(u"signInAppIcon"_s);
    icon->setFixedSize(64, 64);
    icon->setPixmap(signInAppIcon(64, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(14);

    m_title = new material::TextLabel(QString(), material::TextStyle::titleLarge, form);
    m_title->setObjectName(u"signInTitleLabel"_s);
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    column->addWidget(m_title);
    column->addSpacing(4);
    m_subtitle = signInNote(u"signInSubtitleLabel"_s, form);
    column->addWidget(m_subtitle);
    column->addSpacing(28);

    column->addWidget(signInFieldLabel(texts.mvEmail(), true, form));
    m_email = signInField(
        u"emailTextField"_s, u"name@example.com"_s, signInGlyph(0xE3C4, material::Icon::mailOutline), form);
    // Input hints only steer on-screen keyboards and restrict nothing, so validate still has to
    // check the address.
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    column->addWidget(m_email);

    m_codeSection = new QWidget(form);
    auto *codeColumn = new QVBoxLayout(m_codeSection);
    // The gap above is a margin of the section itself and not spacing in the column, so it
    // disappears when the section is hidden. The referral and remember rows do the same.
    codeColumn->setContentsMargins(0, 14, 0, 0);
    codeColumn->setSpacing(0);
    codeColumn->addWidget(signInFieldLabel(texts.mvEmailCode(), true, m_codeSection));
    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(8);
    m_code = signInField(
        u"codeTextField"_s, texts.mvSixDigitCode(), signInGlyph(0xF06FA, material::Icon::pin), m_codeSection);
    m_code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    codeRow->addWidget(m_code, 1, Qt::AlignTop);
    m_send = new material::Button(texts.mvSend(), material::ButtonVariant::outlined, m_codeSection);
    m_send->setObjectName(u"sendCodeButton"_s);
    m_send->setFixedHeight(50);
    codeRow->addWidget(m_send, 0, Qt::AlignTop);
    codeColumn->addLayout(codeRow);
    column->addWidget(m_codeSection);

    column->addSpacing(14);
    column->addWidget(signInFieldLabel(texts.mvPassword(), true, form));
    m_password = signInField(
        u"passwordTextField"_s, texts.mvEnterPassword(), signInGlyph(0xE3B1, material::Icon::lockOutline), form);
    m_password->setPasswordMode(true);
    column->addWidget(m_password);

    m_referralSection = new QWidget(form);
    auto *referralColumn = new QVBoxLayout(m_referralSection);
    referralColumn->setContentsMargins(0, 14, 0, 0);
    referralColumn->setSpacing(0);
    referralColumn->addWidget(signInFieldLabel(texts.mvReferralCodeOptional(), false, m_referralSection));
    m_referral = signInField(u"referralTextField"_s, texts.mvReferralCodeDiscount(),
        signInGlyph(0xEF2D, material::Icon::cardGiftcard), m_referralSection);
    referralColumn->addWidget(m_referral);
    column->addWidget(m_referralSection);

    m_rememberRow = new QWidget(form);
    auto *rememberLayout = new QHBoxLayout(m_rememberRow);
    rememberLayout->setContentsMargins(0, 8, 0, 0);
    m_remember = new material::Button(texts.mvRememberMe(), material::ButtonVariant::text, m_rememberRow);
    m_remember->setObjectName(u"rememberMeButton"_s);
    m_remember->setDensity(-2);
    rememberLayout->addWidget(m_remember);
    rememberLayout->addStretch();
    m_forgot = new material::Button(texts.mvForgotPassword(), material::ButtonVariant::text, m_rememberRow);
    m_forgot->setObjectName(u"forgotPasswordButton"_s);
    m_forgot->setDensity(-2);
    rememberLayout->addWidget(m_forgot);
    column->addWidget(m_rememberRow);

    column->addSpacing(16);
    m_submit = new material::Button(QString(), material::ButtonVariant::filled, form);
    m_submit->setObjectName(u"submitButton"_s);
    m_submit->setMinimumHeight(50);
    // The button gets a layout of its own so that the indicator sits centred on it. applyState
    // clears the button's text and icon while loading, so the two do not overlap.
    auto *submitLayout = new QHBoxLayout(m_submit);
    submitLayout->setContentsMargins(0, 0, 0, 0);
    m_submitProgress = new material::CircularProgressIndicator(m_submit);
    m_submitProgress->setObjectName(u"submitProgressIndicator"_s);
    m_submitProgress->setDiameter(20);
    m_submitProgress->setStrokeWidth(2);
    m_submitProgress->setIndeterminate(true);
    // Clicks on the indicator fall through to the button below it.
    m_submitProgress->setAttribute(Qt::WA_TransparentForMouseEvents);
    submitLayout->addWidget(m_submitProgress, 0, Qt::AlignCenter);
    column->addWidget(m_submit);

    column->addSpacing(18);
    auto *orRow = new QHBoxLayout;
    auto divider = [form] {
        auto *line = new QFrame(form);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(u"color: %1"_s.arg(
            material::Theme::instance().color(&material::ColorScheme::outlineVariant).name(QColor::HexArgb)));
        return line;
    };
    orRow->addWidget(divider(), 1);
    auto *orLabel = new material::TextLabel(texts.mvOr(), material::TextStyle::bodySmall, form);
    orLabel->setColorRole(&material::ColorScheme::onSurfaceVariant);
    orLabel->setContentsMargins(12, 0, 12, 0);
    orRow->addWidget(orLabel);
    orRow->addWidget(divider(), 1);
    column->addLayout(orRow);

    column->addSpacing(18);
    m_google = new material::Button(QString(), material::ButtonVariant::outlined, form);
    m_google->setObjectName(u"googleSignInButton"_s);
    m_google->setMinimumHeight(46);
    // The button's own text stays empty; the mark and the label are laid over it as child widgets.
    // Both let the mouse through, otherwise clicking them would not press the button.
    auto *googleLayout = new QHBoxLayout(m_google);
    googleLayout->setContentsMargins(16, 0, 16, 0);
    googleLayout->setSpacing(8);
    googleLayout->addStretch();
    m_googleMark = new QLabel(m_google);
    m_googleMark->setPixmap(signInGoogleMark(20, devicePixelRatioF()));
    m_googleMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    googleLayout->addWidget(m_googleMark);
    m_googleLabel = new material::TextLabel(QString(), material::TextStyle::labelLarge, m_google);
    m_googleLabel->setColorRole(&material::ColorScheme::primary);
    m_googleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    googleLayout->addWidget(m_googleLabel);
    googleLayout->addStretch();
    column->addWidget(m_google);

    column->addSpacing(18);
    m_switchPrompt = signInNote(u"switchModePromptLabel"_s, form);
    column->addWidget(m_switchPrompt);
    column->addSpacing(8);
    m_switchMode = new material::Button(QString(), material::ButtonVariant::outlined, form);
    m_switchMode->setObjectName(u"switchModeButton"_s);
    m_switchMode->setMinimumHeight(46);
    column->addWidget(m_switchMode);
    column->addStretch();

    connect(m_send, &QAbstractButton::clicked, this, &MelvoraLoginPage::sendCode);
    connect(m_remember, &QAbstractButton::clicked, this, &MelvoraLoginPage::toggleRememberEmail);
    connect(m_forgot, &QAbstractButton::clicked, this, &MelvoraLoginPage::openForgotPassword);
    connect(m_submit, &QAbstractButton::clicked, this, &MelvoraLoginPage::submit);
    connect(m_google, &QAbstractButton::clicked, this, &MelvoraLoginPage::googleLogin);
    connect(m_switchMode, &QAbstractButton::clicked, this, &MelvoraLoginPage::toggleMode);
    // Enter submits from the password and referral fields. The e-mail and code fields have no such
    // connection.
    connect(m_password, &material::TextField::submitted, this, &MelvoraLoginPage::submit);
    connect(m_referral, &material::TextField::submitted, this, &MelvoraLoginPage::submit);
}

// Derives the look of the whole form from the current state. It leaves the text typed into the
// fields alone, so it can run on each status change and each countdown tick without losing input.
void MelvoraLoginPage::applyState()
{
    const AppLocalizations texts = AppLocalizations::current();
    const bool loading = isLoading();
    m_title->setText(m_signUp ? texts.mvCreateAccount() : texts.mvSignInAccount());
    m_subtitle->setText(m_signUp ? texts.mvSignUpAutoConnect() : texts.mvEnterCredentials());
    // Visibility follows the mode: the referral field belongs to signing up, the remember row to
    // signing in, and the code field to signing up on a panel that verifies addresses.
    m_codeSection->setVisible(isCodeRequired());
    m_referralSection->setVisible(m_signUp);
    m_rememberRow->setVisible(!m_signUp);
    for (material::TextField *field : { m_email, m_code, m_password, m_referral })
        field->setEnabled(!loading);
    // While the countdown runs the button shows the time left, such as "42s", and stays disabled
    // until it reaches zero.
    m_send->setText(m_countdown > 0 ? QString(QString::number(m_countdown) + u's') : texts.mvSend());
    m_send->setEnabled(!loading && m_countdown <= 0);
    m_remember->setLeadingIcon(m_rememberEmail ? signInGlyph(0xE157, material::Icon::checkBox)
                                               : signInGlyph(0xE158, material::Icon::checkBoxOutlineBlank));
    m_remember->setContentColorRole(
        m_rememberEmail ? &material::ColorScheme::primary : &material::ColorScheme::onSurfaceVariant);
    m_remember->setEnabled(!loading);
    m_forgot->setEnabled(!loading);
    m_submit->setEnabled(!loading);
    // Text and icon both give way to the progress indicator while a login runs, and come back with
    // the next redraw.
    m_submit->setText(loading ? QString() : (m_signUp ? texts.mvSignUp() : texts.mvSignIn()));
    m_submit->setLeadingIcon(loading ? std::nullopt : std::optional(signInGlyph(0xE09B, material::Icon::arrowForward)));
    m_submitProgress->setVisible(loading);
    m_google->setEnabled(!loading);
    m_googleLabel->setText(m_signUp ? texts.mvSignUpWithGoogle() : texts.mvSignInWithGoogle());
    m_switchPrompt->setText(m_signUp ? texts.mvAlreadyHaveAccount() : texts.mvNoAccountYet());
    m_switchMode->setText(m_signUp ? texts.mvGoSignIn() : texts.mvCreateAccount());
    m_switchMode->setEnabled(!loading);
}

// Runs all three checks before it returns, so each wrong field shows its error at once and a
// corrected one loses its old error. The address only has to contain an "@".
bool MelvoraLoginPage::validate()
{
    const AppLocalizations texts = AppLocalizations::current();
    const bool emailOk = m_email->text().contains(u'@');
    m_email->setErrorText(emailOk ? QString() : texts.mvEnterValidEmail());
    // A code of spaces counts as empty. The password is not trimmed, so spaces in it count as
    // characters.
    const bool codeOk = !isCodeRequired() || !m_code->text().trimmed().isEmpty();
    m_code->setErrorText(codeOk ? QString() : texts.mvEnterCode());
    const bool passwordOk = !m_password->text().isEmpty();
    m_password->setErrorText(passwordOk ? QString() : texts.mvEnterPassword());
    return emailOk && codeOk && passwordOk;
}

// Returns true when the action has to stop, after telling the user why.
bool MelvoraLoginPage::offlineGuard()
{
    const std::optional<QStringList> kinds = m_deps.connectivity ? m_deps.connectivity() : std::nullopt;
    // A platform that reports nothing is taken as online.
    if (!kinds || (!kinds->isEmpty() && !kinds->contains(u"none"_s)))
        return false;
    toast(AppLocalizations::current().mvNetworkUnavailableRetry());
    return true;
}

void MelvoraLoginPage::toast(const QString &text)
{
    if (material::Notifier *notifier = material::Notifier::of(this)) {
        // Clearing first makes the new message replace the one on screen.
        notifier->clear();
        notifier->show(material::Notification { text, {}, {}, signInMessageDuration });
    }
    // Sent even when no notifier was found, so listeners learn of the message either way.
    Q_EMIT messageShown(text);
}

void MelvoraLoginPage::runTask(QCoro::Task<> task)
{
    // The signal marks the end of the flow and not its success: it also follows a validation error
    // or a cancelled captcha. With the page as context, it is not sent once the page is gone.
    QCoro::connect(std::move(task), this, [this] { Q_EMIT taskFinished(); });
}

void MelvoraLoginPage::submit()
{
    // Enter in a field leads here as well as the button, so the check does not rely on the button
    // being disabled.
    if (isLoading())
        return;
    runTask(runSubmit());
}

void MelvoraLoginPage::sendCode()
{
    if (isLoading() || m_countdown > 0)
        return;
    runTask(runSendCode());
}

void MelvoraLoginPage::googleLogin()
{
    // The session is not logging in while the browser is open, so isLoading alone would let a
    // second click start another round. The page's own flag covers that wait.
    if (isLoading() || m_browserPending)
        return;
    runTask(runGoogleLogin());
}

void MelvoraLoginPage::toggleMode()
{
    m_signUp = !m_signUp;
    // Errors were judged by the other mode's rules, so they are cleared. The typed text is kept
    // for the new mode.
    for (material::TextField *field : { m_email, m_code, m_password, m_referral })
        field->setErrorText(QString());
    applyState();
}

void MelvoraLoginPage::toggleRememberEmail()
{
    // Changes only the choice in memory; runSubmit stores or removes the address after a
    // successful login.
    m_rememberEmail = !m_rememberEmail;
    applyState();
}

void MelvoraLoginPage::openForgotPassword()
{
    const QStringList bases = m_deps.session->panelBases();
    // Opens the first panel base itself. Without a base or an opener the click does nothing.
    if (!bases.isEmpty() && m_deps.openUrl)
        m_deps.openUrl(QUrl(bases.first()));
}

void MelvoraLoginPage::startCountdown()
{
    m_countdown = codeCountdownSeconds;
    // An earlier timer is dropped first so that it cannot tick on the new count.
    m_countdownTimer.reset();
    if (m_deps.clock)
        m_countdownTimer = m_deps.clock->repeating(1s, [this] { tickCountdown(); });
    applyState();
}

void MelvoraLoginPage::tickCountdown()
{
    // The timer outlives the count by one tick: from 2 it goes to 1, then to 0, where the redraw
    // enables the button, and the third tick finds 0 and removes the timer.
    if (m_countdown <= 0) {
        m_countdownTimer.reset();
        return;
    }
    --m_countdown;
    applyState();
}

// The result has three cases: nothing means stop, an empty string means no captcha is needed, and
// any other text is the token. Callers stop on the first and turn the empty string into no token
// for the session call.
QCoro::Task<std::optional<QString>> MelvoraLoginPage::captchaTokenIfNeeded()
{
    const QPointer<MelvoraLoginPage> self(this);
    std::optional<MelvoraClientConfig> config = m_deps.session->currentClientConfig();
    // The configuration may still be on its way when the user clicks, so it is awaited here
    // instead of assuming that no captcha is needed.
    if (!config) {
        auto reading = m_deps.session->clientConfig();
        config = co_await std::move(reading);
    }
    if (!self)
        co_return std::nullopt;
    if (!config->isCaptcha)
        co_return QString();
    const QString siteKey = config->turnstileSiteKey.value_or(QString());
    // A captcha of another type, or one without a site key, cannot be shown here. The request then
    // goes out without a token.
    if (config->captchaType != u"turnstile"_s || siteKey.isEmpty())
        co_return QString();
    std::optional<QString> token;
    // Without a captcha callback the token stays unset, which ends in the same message as a check
    // the user closed.
    if (m_deps.captcha) {
        auto asking = m_deps.captcha(this, siteKey);
        token = co_await std::move(asking);
    }
    if (!self)
        co_return std::nullopt;
    if (!token || token->isEmpty()) {
        toast(AppLocalizations::current().mvCaptchaRequired());
        co_return std::nullopt;
    }
    co_return token;
}

QCoro::Task<> MelvoraLoginPage::runSubmit()
{
    // Watches the page across the waits below; members may be used after one only when this is
    // still set.
    const QPointer<MelvoraLoginPage> self(this);
    if (!validate())
        co_return;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // Checked after the fields, so an incomplete form shows its own errors first, and before the
    // captcha, so nobody solves one while offline.
    if (offlineGuard())
        co_return;
    // Fixed before the first wait, so a mode switch during the captcha changes neither the request
    // that is sent nor its fallback error text.
    const bool signUp = m_signUp;
    // Starts as an empty string, the value for no captcha needed. Only signing up asks for one.
    std::optional<QString> captcha = QString();
    if (signUp) {
        auto asking = captchaTokenIfNeeded();
        captcha = co_await std::move(asking);
        if (!self || !captcha)
            co_return;
    }
    SignInSession *session = m_deps.session;
    // Kept in a local so that the address remembered below is the one that was sent, whatever the
    // field holds after the wait.
    const QString email = m_email->text();
    bool ok = false;
    if (signUp) {
        // The session takes a missing captcha as nullopt, so the empty string is converted here.
        auto registering = session->registerAccount(
            email, m_password->text(), m_referral->text(), m_code->text(), captcha->isEmpty() ? std::nullopt : captcha);
        ok = co_await std::move(registering);
    } else {
        auto signingIn = session->login(email, m_password->text());
        ok = co_await std::move(signingIn);
    }
    if (!self)
        co_return;
    const QString key = QString::fromLatin1(rememberEmailKey);
    if (ok) {
        // Runs after signing up too, with the choice last made in the sign-in mode. With the
        // choice off, the key is removed, so an address stored earlier is forgotten as well.
        if (m_deps.preferences) {
            // Fire and forget: a failed write only loses the remembered address.
            if (m_rememberEmail)
                QCoro::connect(m_deps.preferences->setString(key, email.trimmed()), this, [](bool) {});
            else
                QCoro::connect(m_deps.preferences->remove(key), this, [](bool) {});
        }
        co_return;
    }
    const AppLocalizations texts = AppLocalizations::current();
    // The session's own error comes first; the general text is used only when it gives none.
    toast(session->error().value_or(signUp ? texts.mvSignUpFailed() : texts.mvSignInFailed()));
}

QCoro::Task<> MelvoraLoginPage::runSendCode()
{
    const QPointer<MelvoraLoginPage> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    const QString email = m_email->text();
    // Only the address is checked, because the code is requested before the rest of the form has
    // to be complete.
    if (!email.contains(u'@')) {
        toast(texts.mvEnterValidEmailFirst());
        co_return;
    }
    auto asking = captchaTokenIfNeeded();
    const std::optional<QString> captcha = co_await std::move(asking);
    if (!self || !captcha)
        co_return;
    auto sending = m_deps.session->sendEmailVerify(email, captcha->isEmpty() ? std::nullopt : captcha);
    const bool ok = co_await std::move(sending);
    if (!self)
        co_return;
    // The countdown starts only after a successful send, so a failed one can be repeated at once.
    toast(ok ? texts.mvCodeSent() : texts.mvSendFailedRetry());
    if (ok)
        startCountdown();
}

QCoro::Task<> MelvoraLoginPage::runGoogleLogin()
{
    const QPointer<MelvoraLoginPage> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    // offlineGuard has already shown its message when it stops the flow; a missing browser object
    // stops it silently.
    if (offlineGuard() || !m_deps.browser)
        co_return;
    const QStringList bases = m_deps.session->panelBases();
    if (bases.isEmpty())
        co_return;
    // The redirect has to keep the scheme and host that BrowserSignIn::isCallback accepts, or the
    // link that comes back is ignored.
    const QUrl url(bases.first() + u"/api/v2/passport/auth/google?redirect=melvora://auth"_s);

    auto *waiting = new material::Dialog;
    waiting->setObjectName(u"browserSignInDialog"_s);
    // A click outside must not close the dialog, since that would hide it while the sign-in goes
    // on waiting.
    waiting->setBarrierDismissible(false);
    waiting->setTitle(m_signUp ? texts.mvSignUpWithGoogle() : texts.mvSignInWithGoogle());
    auto *progress = new material::CircularProgressIndicator;
    progress->setIndeterminate(true);
    auto *progressBox = new QWidget;
    auto *progressLayout = new QHBoxLayout(progressBox);
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    waiting->setContent(progressBox);
    waiting->addAction(texts.mvCancel(), u"cancel"_s)->setObjectName(u"browserSignInCancelButton"_s);
    // The closing handler captures this object and not the page, so it does not depend on the page
    // still existing.
    BrowserSignIn *browser = m_deps.browser;
    // Cancel ends the wait; the result below then stops silently.
    waiting->onClosed(browser, [browser](const QVariant &result) {
        // Only the value of the Cancel button counts. The page also dismisses the dialog itself
        // once the sign-in is over, and that must not cancel anything.
        if (result.toString() == u"cancel"_s)
            browser->cancel();
    });
    m_waitingDialog = waiting;
    waiting->open(this);

    // Set before start, which may already open the browser before it returns. From here on a
    // second click is refused and the destructor knows there is a wait to cancel.
    m_browserPending = true;
    auto signingIn = browser->start(url);
    const BrowserSignInResult result = co_await std::move(signingIn);
    if (!self)
        co_return;
    // Reset before the outcomes are told apart, because most of them return early and the button
    // has to work again after each.
    m_browserPending = false;
    if (m_waitingDialog)
        m_waitingDialog->dismiss();
    switch (result.outcome) {
    case BrowserSignInResult::Outcome::cancelled:
    // An expired wait ends as quietly as a cancelled one; only the dialog closes.
    case BrowserSignInResult::Outcome::timedOut:
        co_return;
    case BrowserSignInResult::Outcome::openFailed:
        // Nothing reached the network: the browser itself did not start.
        toast(texts.mvCannotOpenBrowser());
        co_return;
    case BrowserSignInResult::Outcome::callback:
        break;
    }
    // Full decoding restores the token's own characters: "auth_data=a%2Bb" gives "a+b". A callback
    // without the item gives an empty string and counts as a failure.
    const QString token = QUrlQuery(result.url).queryItemValue(u"auth_data"_s, QUrl::FullyDecoded);
    if (token.isEmpty()) {
        toast(texts.mvGoogleSignInFailedRetry());
        co_return;
    }
    SignInSession *session = m_deps.session;
    auto signingInWithToken = session->loginWithToken(token);
    const bool ok = co_await std::move(signingInWithToken);
    // Success needs nothing more from the page, so only a failure on a page that still exists
    // reaches the message.
    if (!self || ok)
        co_return;
    toast(session->error().value_or(texts.mvGoogleSignInFailedRetry()));
}
