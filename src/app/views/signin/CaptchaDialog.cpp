/*
 * Shows a captcha page in an embedded web view and turns its message into a token. setUpWebView
 * makes the view and loads the first base; a load error moves on to the next one until the list is
 * used up, and then the failure panel offers a retry. handleMessage emits the first non-empty
 * token and blocks later ones through m_done. applyState picks the visible page from this state.
 * showMelvoraCaptcha puts the widget in a dialog and waits for that to close.
 */
#include "views/signin/CaptchaDialog.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPointer>
#include <QStackedLayout>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

#include "common/CoreTasks.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "overlays/Dialog.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

MelvoraCaptchaDialog::MelvoraCaptchaDialog(CaptchaDialogOptions options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(u"captchaDialog"_s);
    const AppLocalizations texts = AppLocalizations::current();
    setMaximumWidth(maxWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    auto *title = new material::TextLabel(texts.mvCaptchaTitle(), material::TextStyle::titleMedium, this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    auto *close = new material::IconButton(material::Icons::fromLegacyCodePoint(0xE16A).value_or(material::Icon::close),
        material::IconButtonVariant::standard, this);
    close->setObjectName(u"captchaCloseButton"_s);
    close->setToolTip(texts.mvCancel());
    connect(close, &QAbstractButton::clicked, this, &MelvoraCaptchaDialog::closeRequested);
    header->addWidget(close);
    column->addLayout(header);
    column->addSpacing(4);

    m_box = new QWidget(this);
    m_box->setObjectName(u"captchaViewBox"_s);
    m_box->setFixedHeight(viewHeight);
    m_box->setMinimumWidth(280);
    auto *stack = new QStackedLayout(m_box);
    // The failure panel, the progress holder and later the web view share this one stack;
    // applyState hides the pages that are not current.
    stack->setStackingMode(QStackedLayout::StackAll);

    m_failure = new QWidget(m_box);
    m_failure->setObjectName(u"captchaFailurePanel"_s);
    auto *failureColumn = new QVBoxLayout(m_failure);
    failureColumn->setContentsMargins(0, 12, 0, 12);
    failureColumn->setSpacing(0);
    failureColumn->addStretch();
    auto *unavailable
        = new material::TextLabel(texts.mvCaptchaUnavailable(), material::TextStyle::bodyMedium, m_failure);
    unavailable->setAlignment(Qt::AlignCenter);
    unavailable->setWordWrap(true);
    failureColumn->addWidget(unavailable);
    m_errorLabel = new material::TextLabel(QString(), material::TextStyle::bodySmall, m_failure);
    m_errorLabel->setObjectName(u"captchaErrorLabel"_s);
    m_errorLabel->setColorRole(&material::ColorScheme::onSurfaceVariant);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(0, 4, 0, 0);
    // Caps a long error at four lines plus the top margin of 4 set above: with a line spacing of
    // 16 that is 68 pixels.
    m_errorLabel->setMaximumHeight(m_errorLabel->fontMetrics().lineSpacing() * 4 + 4);
    failureColumn->addWidget(m_errorLabel);
    failureColumn->addSpacing(10);
    m_retry = new material::Button(texts.mvRetry(), material::ButtonVariant::tonal, m_failure);
    m_retry->setObjectName(u"captchaRetryButton"_s);
    connect(m_retry, &QAbstractButton::clicked, this, &MelvoraCaptchaDialog::retryAll);
    failureColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    failureColumn->addStretch();
    stack->addWidget(m_failure);

    m_progress = new material::CircularProgressIndicator(m_box);
    m_progress->setObjectName(u"captchaProgressIndicator"_s);
    m_progress->setStrokeWidth(2);
    m_progress->setIndeterminate(true);
    // The indicator sits in a holder so that it stays centred at its own size. The holder is the
    // stack's page, which is why applyState selects the indicator's parent.
    auto *progressHolder = new QWidget(m_box);
    auto *progressLayout = new QHBoxLayout(progressHolder);
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    stack->addWidget(progressHolder);
    column->addWidget(m_box);

    // Comes last because it calls applyState, on failure as well, and that needs the stack, the
    // failure panel and the indicator.
    setUpWebView();
}

MelvoraCaptchaDialog::~MelvoraCaptchaDialog()
{
    // The view's widget is a child of the box; let the view go first.
    m_view.reset();
}

QUrl MelvoraCaptchaDialog::pageUrl(const QString &base, const QString &siteKey, bool dark)
{
    QUrl url(base);
    QString path = url.path();
    // Trailing slashes go first so the join has exactly one: "/panel//" becomes
    // "/panel/mw/captcha.html", and an empty path becomes "/mw/captcha.html".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u"/mw/captcha.html"_s);
    QUrlQuery query;
    // Encoding the key beforehand keeps characters with a meaning in a query intact: a plus sign
    // goes out as %2B instead of being read as a space.
    query.addQueryItem(u"k"_s, QString::fromUtf8(QUrl::toPercentEncoding(siteKey)));
    query.addQueryItem(u"t"_s, dark ? u"dark"_s : u"light"_s);
    url.setQuery(query);
    url.setFragment(QString());
    return url;
}

std::optional<QString> MelvoraCaptchaDialog::tokenFromMessage(const QString &text)
{
    // The page's message is outside input: a depth-bounded decode keeps a
    // deeply nested value from exhausting the stack when it is printed.
    const tl::expected<Json, QString> parsed = CoreTasks::decodeJsonUtf8(text.toStdString());
    // Text that is not JSON counts as a bare token from 21 characters on; a leading brace marks it
    // as broken JSON and it is dropped. A long run of digits parses as a JSON number, so it ends
    // at the object check below instead.
    if (!parsed)
        return text.size() > 20 && !text.startsWith(u'{') ? std::optional(text) : std::nullopt;
    const Json &decoded = *parsed;
    if (!decoded.is_object())
        return std::nullopt;
    const auto kind = decoded.find("kind");
    // The type is checked before get, which would throw on a kind that is not a string.
    if (kind == decoded.end() || !kind->is_string() || kind->get<std::string>() != "token")
        return std::nullopt;
    const auto value = decoded.find("value");
    if (value == decoded.end() || value->is_null())
        return std::nullopt;
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    // Other value types are passed on as their JSON text, so a value of 42 becomes "42".
    return QString::fromStdString(value->dump());
}

void MelvoraCaptchaDialog::setUpWebView()
{
    // A missing factory is turned into the same kind of error as a factory that fails, so one
    // branch handles both.
    auto made = m_options.makeWebView
        ? m_options.makeWebView(m_box)
        : tl::expected<std::unique_ptr<CaptchaWebView>, QString>(tl::unexpected(u"no web view available"_s));
    if (!made) {
        m_lastError = made.error();
        if (m_options.logWarning)
            m_options.logWarning(u"[captcha] webview init failed: "_s + made.error());
        m_view.reset();
        // Without a view there is nothing to load any base with, so the failure panel shows at
        // once. The retry button then tries to make the view again.
        m_allFailed = true;
        applyState();
        return;
    }
    m_view = std::move(*made);
    // The handlers are in place before the first load, so an early error or message is not lost.
    // They capture this, and the view is owned by this object.
    m_view->onLoadError = [this](const CaptchaWebView::LoadError &error) { handleLoadError(error); };
    m_view->onMessage = [this](const QString &text) { handleMessage(text); };
    if (QWidget *widget = m_view->widget()) {
        widget->setObjectName(u"captchaWebView"_s);
        // The cast relies on the constructor having given m_box a QStackedLayout; applyState
        // relies on it too.
        static_cast<QStackedLayout *>(m_box->layout())->addWidget(widget);
    }
    loadHost(0);
}

void MelvoraCaptchaDialog::loadHost(int index)
{
    // The index is stored before the load starts, because handleLoadError works out the next base
    // from it.
    m_hostIndex = index;
    applyState();
    if (m_view && index < m_options.bases.size())
        m_view->load(pageUrl(m_options.bases.at(index), m_options.siteKey, m_options.dark));
}

void MelvoraCaptchaDialog::applyState()
{
    auto *stack = static_cast<QStackedLayout *>(m_box->layout());
    m_errorLabel->setText(m_lastError.value_or(QString()));
    m_errorLabel->setVisible(m_lastError.has_value());
    // Failure outranks the view, which still exists after its last base has failed. The progress
    // page shows only while there is neither a failure nor a view widget.
    if (m_allFailed)
        stack->setCurrentWidget(m_failure);
    else if (m_view && m_view->widget())
        stack->setCurrentWidget(m_view->widget());
    else
        stack->setCurrentWidget(m_progress->parentWidget());
    // StackAll keeps every page visible; show only the current one.
    for (int i = 0; i < stack->count(); ++i)
        stack->widget(i)->setVisible(stack->widget(i) == stack->currentWidget());
}

void MelvoraCaptchaDialog::retryAll()
{
    // Cleared first, since handleLoadError stops moving to the next base while this flag is set.
    // The last error text stays, but its label is inside the failure panel and is hidden along
    // with it.
    m_allFailed = false;
    applyState();
    // No view means that making it failed, so it has to be made again; otherwise the existing view
    // is reused from the first base.
    if (!m_view) {
        setUpWebView();
        return;
    }
    loadHost(0);
}

void MelvoraCaptchaDialog::handleLoadError(const CaptchaWebView::LoadError &error)
{
    // Starting another load can abort the current one. Counting that as a failure would skip a
    // base that was never really tried.
    if (error.code == CaptchaWebView::abortedLoadCode)
        return;
    m_lastError = QString(QString::number(error.code) + u' ' + error.description);
    if (m_options.logWarning) {
        m_options.logWarning(u"[captcha] host#"_s + QString::number(m_hostIndex) + u" load error: "_s + *m_lastError
            + u" ("_s + error.url.toString() + u')');
    }
    // A late error is still recorded and logged, but it neither replaces the page after a token
    // nor restarts the search after the last base.
    if (m_done || m_allFailed)
        return;
    const int next = m_hostIndex + 1;
    // With three bases, errors at index 0 and 1 load 1 and 2; an error at 2 gives next = 3, which
    // ends the search.
    if (next >= m_options.bases.size()) {
        m_allFailed = true;
        applyState();
        return;
    }
    loadHost(next);
}

void MelvoraCaptchaDialog::handleMessage(const QString &text)
{
    if (m_done)
        return;
    const std::optional<QString> token = tokenFromMessage(text);
    if (!token || token->isEmpty())
        return;
    // Set before the signal, so a message that arrives while the receivers run is ignored.
    m_done = true;
    Q_EMIT tokenReceived(*token);
}

QCoro::Task<std::optional<QString>> showMelvoraCaptcha(QWidget *over, CaptchaDialogOptions options)
{
    auto *dialog = new material::Dialog;
    dialog->setObjectName(u"captchaOverlay"_s);
    dialog->setBarrierDismissible(false);
    // The upper limit is 360 + 48 = 408, wider than the content's own maximum of 360.
    dialog->setWidthRange(280, MelvoraCaptchaDialog::maxWidth + 48);
    dialog->setEnterDuration(100ms);
    dialog->setEnterCurve(QEasingCurve(QEasingCurve::OutCubic));
    auto *content = new MelvoraCaptchaDialog(std::move(options));
    dialog->setContent(content);
    // The handlers check this pointer because the dialog may already be gone when a signal
    // arrives.
    const QPointer<material::Dialog> frame(dialog);
    QObject::connect(content, &MelvoraCaptchaDialog::tokenReceived, dialog, [frame](const QString &token) {
        if (frame)
            frame->dismiss(token);
    });
    QObject::connect(content, &MelvoraCaptchaDialog::closeRequested, dialog, [frame] {
        if (frame)
            frame->dismiss();
    });
    dialog->open(over);
    auto closing = dialog->result();
    const QVariant result = co_await std::move(closing);
    // A close carries no token, so an invalid or empty result is reported as nothing rather than
    // as an empty token.
    if (!result.isValid() || result.toString().isEmpty())
        co_return std::nullopt;
    co_return result.toString();
}
