/*
 * Runs a feedback submission from a description field to a sent report. A click on the send button
 * starts `submit`, a coroutine that checks the session, collects diagnostics, builds the envelope,
 * waits for the preview to be confirmed and then sends. `m_submitting`, `m_previewing` and
 * `m_status` are the shared state that `refreshButton` turns into the button's look, so a change
 * to them needs a refresh to become visible. The sheet may close during a wait, so after each one
 * the body is touched only once a `QPointer` shows it still exists.
 */
#include "views/tools/MelvoraFeedbackSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "controls/Button.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraDiagReport.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonDialog.h"
#include "widgets/FillWith.h"
#include "widgets/ScrollAreas.h"
#include "widgets/ScrollColumn.h"

using namespace Qt::StringLiterals;

MelvoraFeedbackBody::MelvoraFeedbackBody(FeedbackSheetServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_text(new QPlainTextEdit)
    , m_send(new material::Button(QString(), material::ButtonVariant::filled))
{
    setObjectName(u"melvoraFeedbackBody"_s);
    const AppLocalizations texts = AppLocalizations::current();
    const ScrollColumn list = scrollColumn(QMargins(20, 8, 20, 28));
    QVBoxLayout *column = list.column;
    auto *hint = new material::TextLabel(texts.mvFeedbackHint(), material::TextStyle::bodySmall);
    hint->setObjectName(u"feedbackHintLabel"_s);
    hint->setColorRole(&material::ColorScheme::onSurfaceVariant);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addSpacing(16);
    m_text->setObjectName(u"feedbackDescriptionTextEdit"_s);
    m_text->setPlaceholderText(texts.mvFeedbackPlaceholder());
    const int line = m_text->fontMetrics().lineSpacing();
    // Three text lines plus 24 px: with a line spacing of 16 px the field is 16 * 3 + 24 = 72 px
    // high.
    m_text->setFixedHeight(line * 3 + 24);
    // At most 1,200 characters, however they arrive (typed or pasted).
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_text->toPlainText();
        // `setPlainText` below emits `textChanged` again; that nested call finds 1,200 characters
        // and returns here, which ends the recursion.
        if (text.size() <= maxDescription)
            return;
        QTextCursor cursor = m_text->textCursor();
        // `setPlainText` puts the cursor back at the start, so its place is saved first and
        // limited to the shortened text. If a paste leaves 1,300 characters with the cursor at
        // 1,250, the text is cut to 1,200 and the cursor lands at 1,200.
        const int position = std::min<int>(cursor.position(), maxDescription);
        m_text->setPlainText(text.left(maxDescription));
        cursor = m_text->textCursor();
        cursor.setPosition(position);
        m_text->setTextCursor(cursor);
    });
    column->addWidget(m_text);
    column->addSpacing(20);
    m_send->setObjectName(u"feedbackSendButton"_s);
    connect(m_send, &QAbstractButton::clicked, this, [this] {
        if (!m_submitting)
            QCoro::connect(submit(), this, [] {});
    });
    column->addWidget(m_send);
    column->addStretch(1);
    fillWith(this, list.scroll);
    refreshButton();
}

MelvoraFeedbackBody::~MelvoraFeedbackBody() = default;

QAbstractButton *MelvoraFeedbackBody::sendButton() const
{
    return m_send;
}

std::optional<int> MelvoraFeedbackBody::sendProgress() const
{
    return m_send->leadingProgress();
}

void MelvoraFeedbackBody::refreshButton()
{
    const AppLocalizations texts = AppLocalizations::current();
    m_send->setEnabled(!m_submitting);
    // The status counts only during a submission; while idle the label is the submit text,
    // whatever `m_status` holds.
    if (!m_submitting)
        m_send->setText(texts.mvSubmitToSupport());
    else
        m_send->setText(m_status.value_or(texts.mvSubmitting()));
    // While sending, a spinner stands in for the send icon; not while the
    // preview waits for the user.
    const bool spinning = m_submitting && !m_previewing;
    m_send->setLeadingIcon(material::Icon::send);
    m_send->setLeadingProgress(spinning ? std::optional<int>(sendSpinnerSize) : std::nullopt);
}

void MelvoraFeedbackBody::setStatus(std::optional<QString> status)
{
    m_status = std::move(status);
    refreshButton();
}

void MelvoraFeedbackBody::closeSheet()
{
    popRoute(this);
}

QCoro::Task<> MelvoraFeedbackBody::submit()
{
    if (m_submitting)
        co_return;
    const QPointer<MelvoraFeedbackBody> self(this);
    // Everything the steps after an await need is copied: the sheet may
    // close meanwhile, and a request already sent still runs to its end.
    const FeedbackSheetServices services = m_services;
    GlobalState *global = services.global;
    const AppLocalizations texts = AppLocalizations::current();
    // Without a session service the user counts as signed out, and the submission ends at the
    // token check before any state has changed.
    const std::pair<std::optional<QString>, qint64> session
        = services.session ? services.session() : std::pair(std::optional<QString>(), qint64(0));
    const std::optional<QString> token = session.first;
    const qint64 epoch = session.second;
    if (!token) {
        if (global)
            global->ui().showNotifier(texts.mvSignInBeforeFeedback());
        co_return;
    }
    const QString owner = *token;
    // Compares against the epoch and token taken at the start. It holds copies, so it can run
    // whether or not the body still exists. With no `isStillValidFor` set it answers false, which
    // stops the submission as a changed session.
    const auto stillValid
        = [services, epoch, owner] { return services.isStillValidFor && services.isStillValidFor(epoch, owner); };
    // Set before the first wait, so that a second click or call during collection returns at once.
    m_submitting = true;
    setStatus(std::nullopt);

    std::optional<FeedbackReport> report;
    if (services.collect) {
        auto collecting = services.collect();
        const tl::expected<FeedbackReport, QString> collected = co_await std::move(collecting);
        if (collected)
            report = *collected;
    }
    // A missing collector and a failed one end the same way: the collector's own error text is
    // dropped for one general notice.
    if (!report) {
        if (self) {
            m_submitting = false;
            refreshButton();
            if (global)
                global->ui().showNotifier(texts.mvDiagnosticCollectionFailed());
            Q_EMIT submitFinished();
        }
        co_return;
    }
    // This check has to come before `stillValid` is acted on, because the branch below writes to
    // members.
    if (!self)
        co_return;
    if (!stillValid()) {
        m_submitting = false;
        setStatus(std::nullopt);
        if (global)
            global->ui().showNotifier(texts.mvSessionChangedRetry());
        Q_EMIT submitFinished();
        co_return;
    }
    // Read after the collection, so text typed while it ran is included. Later edits change
    // nothing, because preview and sending both use the envelope built here.
    const QString description = m_text->toPlainText().trimmed();
    // Redacted before the preview: what is shown is exactly what is sent.
    const FeedbackEnvelope envelope = buildFeedbackEnvelope(description, report->body, report->subject,
        [](const QString &m, const QString &d) { return AppLocalizations::current().mvFeedbackBodyWith(m, d); });

    // The submission is still running, so the button stays disabled; only the spinner goes while
    // the user decides.
    m_previewing = true;
    refreshButton();
    bool confirmed = false;
    {
        auto previewing
            = services.preview ? services.preview(this, envelope.body) : showFeedbackPreview(this, envelope.body);
        confirmed = co_await std::move(previewing);
    }
    if (!self)
        co_return;
    m_previewing = false;
    refreshButton();
    // Checked again because the preview can stay open for long. A cancelled preview ends silently;
    // the notice about a changed session appears only if the user had confirmed.
    const bool valid = stillValid();
    if (!confirmed || !valid) {
        m_submitting = false;
        setStatus(std::nullopt);
        if (confirmed && global)
            global->ui().showNotifier(texts.mvSessionChangedRetry());
        Q_EMIT submitFinished();
        co_return;
    }

    if (!services.submit) {
        m_submitting = false;
        refreshButton();
        co_return;
    }
    // Retries can be reported after the sheet has closed, so the callback holds a guarded pointer
    // instead of `this`.
    const MelvoraRetryCallback onRetry = [self](int attempt, int attempts) {
        if (self)
            self->setStatus(AppLocalizations::current().mvSubmitRetrying(attempt, attempts));
    };
    // Sends with the token taken at the start, the one `stillValid` has just confirmed, and not
    // with a newly read one.
    auto sending = services.submit(owner, envelope.body, onRetry, envelope.subject);
    const MelvoraFeedbackResult result = co_await std::move(sending);
    // The request has ended by now, but with the sheet closed its result is dropped without a
    // notice.
    if (!self)
        co_return;
    m_submitting = false;
    setStatus(std::nullopt);
    if (result.ok) {
        if (global)
            global->ui().showNotifier(result.message);
        // Emitted before the route is popped, so that listeners hear of the end while the body
        // still exists.
        Q_EMIT submitFinished();
        closeSheet();
        co_return;
    }
    if (global) {
        // A request that may have arrived gets its own title and the bare message, so the user is
        // not told that nothing was sent. A definite failure wraps the message in the "not sent"
        // text. Either way the sheet stays open with the description in it.
        const QString title = result.maybeSent ? texts.mvSubmitMaybeSentTitle() : texts.mvSubmitNotSentTitle();
        const QString message = result.maybeSent ? result.message : texts.mvSubmitNotSentBody(result.message);
        auto showing = global->ui().showMessage(title, message, texts.confirm(), false);
        co_await std::move(showing);
    }
    if (self)
        Q_EMIT submitFinished();
}

QCoro::Task<bool> showFeedbackPreview(QWidget *over, QString message)
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *label = new QLabel(message);
    label->setObjectName(u"feedbackPreviewLabel"_s);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    // Plain text keeps markup in the description or the logs from being rendered, so the
    // characters appear as they are sent.
    label->setTextFormat(Qt::PlainText);
    auto *cancel = new material::Button(texts.cancel(), material::ButtonVariant::text);
    cancel->setObjectName(u"feedbackPreviewCancelButton"_s);
    auto *confirm = new material::Button(texts.confirm(), material::ButtonVariant::filled);
    confirm->setObjectName(u"feedbackPreviewConfirmButton"_s);
    auto *dialog = new CommonDialog(texts.preview(), label, { cancel, confirm });
    dialog->setObjectName(u"feedbackPreviewDialog"_s);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { dialog->dismiss(false); });
    QObject::connect(confirm, &QAbstractButton::clicked, dialog, [dialog] { dialog->dismiss(true); });
    auto showing = showCommonDialog(over, dialog);
    const QVariant result = co_await std::move(showing);
    // Only an explicit true counts as consent: a dialog that closes without a result yields an
    // invalid variant and therefore false.
    co_return result.isValid() && result.typeId() == QMetaType::Bool &&result.toBool();
}

void showMelvoraFeedbackSheet(QWidget *context, FeedbackSheetServices services)
{
    if (!context)
        return;
    // The continuation below captures the presenter, which keeps it alive after this function
    // returns and until the sheet reports its result.
    auto presenter = std::make_shared<AdaptivePresenter>(services.isMobileView);
    QCoro::connect(presenter->showSheet(context,
                       [services](QWidget *) -> QWidget * {
                           return new AdaptiveSheetScaffold(new MelvoraFeedbackBody(services),
                               AdaptiveSheetScaffold::Options {
                                   AppLocalizations::current().mvReportIssueUploadLogs(), false, {}, {} });
                       }),
        context, [presenter](const QVariant &) {});
}
