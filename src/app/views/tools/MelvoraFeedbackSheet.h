#pragma once

#include <QCoroTask>
#include <tl/expected.hpp>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraFeedbackReport.h"

class GlobalState;
class QAbstractButton;
class QPlainTextEdit;
class StateContainer;

namespace material
{
    class Button;
}

/// What the report-an-issue sheet works with.
struct FeedbackSheetServices
{
    GlobalState *global = nullptr;
    /// The session now: its token (none when signed out) and epoch.
    std::function<std::pair<std::optional<QString>, qint64>()> session;
    /// Whether the session that started is still the one signed in.
    std::function<bool(qint64 epoch, const QString &token)> isStillValidFor;
    /// Collects the report; the error when it could not.
    std::function<QCoro::Task<tl::expected<FeedbackReport, QString>>()> collect;
    std::function<QCoro::Task<MelvoraFeedbackResult>(
        QString token, QString message, MelvoraRetryCallback onRetry, QString subject)>
        submit;
    /// Shows exactly what will be sent; true when confirmed. The sheet's own
    /// dialog when empty.
    std::function<QCoro::Task<bool>(QWidget *over, QString message)> preview;
    /// Whether the sheet is shown as a bottom sheet.
    std::function<bool()> isMobileView;
};

/// The body of the report-an-issue sheet: the user's description, and Send,
/// which collects the diagnostics, shows the preview and files the ticket.
class MelvoraFeedbackBody final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraFeedbackBody)

public:
    static constexpr int maxDescription = 1200;
    static constexpr int sendSpinnerSize = 18;

    explicit MelvoraFeedbackBody(FeedbackSheetServices services, QWidget *parent = nullptr);
    ~MelvoraFeedbackBody() override;

    [[nodiscard]] QPlainTextEdit *description() const { return m_text; }
    [[nodiscard]] QAbstractButton *sendButton() const;
    /// The spinner's size while sending; none otherwise.
    [[nodiscard]] std::optional<int> sendProgress() const;
    [[nodiscard]] bool isSubmitting() const { return m_submitting; }
    [[nodiscard]] bool isPreviewing() const { return m_previewing; }
    [[nodiscard]] std::optional<QString> status() const { return m_status; }

    /// The whole submission; ends when it is sent, refused or abandoned.
    QCoro::Task<> submit();

Q_SIGNALS:
    void submitFinished();

private:
    void refreshButton();
    void setStatus(std::optional<QString> status);
    void closeSheet();

    FeedbackSheetServices m_services;
    QPlainTextEdit *m_text;
    material::Button *m_send;
    bool m_submitting = false;
    bool m_previewing = false;
    std::optional<QString> m_status;
};

/// Opens the sheet over `context` (bottom sheet in the mobile view, side
/// sheet otherwise) and returns at once.
void showMelvoraFeedbackSheet(QWidget *context, FeedbackSheetServices services);

/// The preview: the message as selectable text; Cancel or Confirm.
QCoro::Task<bool> showFeedbackPreview(QWidget *over, QString message);
