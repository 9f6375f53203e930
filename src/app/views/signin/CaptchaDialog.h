#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "views/signin/CaptchaWebView.h"

namespace material
{
    class Button;
    class CircularProgressIndicator;
    class TextLabel;
}

struct CaptchaDialogOptions
{
    QString siteKey;
    bool dark = false;
    /// The panel bases, tried in this order.
    QStringList bases;
    CaptchaWebViewFactory makeWebView;
    std::function<void(const QString &)> logWarning;
};

/// The security check: the panel's captcha page in a web view, moving to the
/// next panel base when a page fails to load and offering a retry once all
/// have failed. It reports the first token the page posts.
class MelvoraCaptchaDialog final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraCaptchaDialog)

public:
    static constexpr int maxWidth = 360;
    static constexpr int viewHeight = 150;

    explicit MelvoraCaptchaDialog(CaptchaDialogOptions options, QWidget *parent = nullptr);
    ~MelvoraCaptchaDialog() override;

    /// The captcha page of `base` for the site key and theme; any query of
    /// the base is replaced.
    [[nodiscard]] static QUrl pageUrl(const QString &base, const QString &siteKey, bool dark);
    /// The token a page message carries: a JSON object of kind "token", or a
    /// bare text longer than 20 characters that is not JSON.
    [[nodiscard]] static std::optional<QString> tokenFromMessage(const QString &text);

    [[nodiscard]] int hostIndex() const { return m_hostIndex; }
    [[nodiscard]] bool isDone() const { return m_done; }
    [[nodiscard]] bool isAllFailed() const { return m_allFailed; }
    [[nodiscard]] std::optional<QString> lastError() const { return m_lastError; }
    [[nodiscard]] CaptchaWebView *webView() const { return m_view.get(); }

Q_SIGNALS:
    void tokenReceived(const QString &token);
    void closeRequested();

public Q_SLOTS:
    /// Starts again from the first base.
    void retryAll();
    void handleLoadError(const CaptchaWebView::LoadError &error);
    void handleMessage(const QString &text);

private:
    void setUpWebView();
    void loadHost(int index);
    void applyState();

    CaptchaDialogOptions m_options;
    std::unique_ptr<CaptchaWebView> m_view;
    int m_hostIndex = 0;
    bool m_done = false;
    bool m_allFailed = false;
    std::optional<QString> m_lastError;

    QWidget *m_box = nullptr;
    QWidget *m_failure = nullptr;
    material::TextLabel *m_errorLabel = nullptr;
    material::Button *m_retry = nullptr;
    material::CircularProgressIndicator *m_progress = nullptr;
};

/// Shows the security check over the window of `over`: the token, or nothing
/// when the user closed it.
[[nodiscard]] QCoro::Task<std::optional<QString>> showMelvoraCaptcha(QWidget *over, CaptchaDialogOptions options);
