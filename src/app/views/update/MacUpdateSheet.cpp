/*
 * Shows the progress and outcome of one macOS update install in a sheet, and lets the user retry
 * it or go to the download page. The install itself is a coroutine function handed in by the
 * caller; it reports back through a callback whose states replace `m_state`, and the title and
 * body are drawn from that. A stage change is drawn at once, while download progress is throttled
 * by a timer. Each run has its own cancel token, so reports from a replaced run are dropped.
 */
#include "views/update/MacUpdateSheet.h"

#include "l10n/AppLocalizations.h"
#include "network/UpdateManifest.h"
#include "widgets/WrapLayout.h"
#include "json/Json.h"

#include "controls/Button.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "overlays/BottomSheet.h"
#include "widgets/LayoutClear.h"

#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

// Builds the title, version line and empty body once; later redraws change only the title text and
// what is inside the body.
MacUpdateSheet::MacUpdateSheet(QString url, QString version, std::optional<QString> sha256, Install install,
    std::function<void()> openDownloadPage, QWidget *parent)
    : QWidget(parent)
    , m_url(std::move(url))
    , m_version(std::move(version))
    , m_sha256(std::move(sha256))
    , m_install(std::move(install))
    , m_openDownloadPage(std::move(openDownloadPage))
{
    setObjectName(u"macUpdateSheet"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 28);
    column->setSpacing(0);
    m_title = new material::TextLabel(QString(), material::TextStyle::titleLarge, this);
    m_title->setObjectName(u"updateTitleLabel"_s);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    column->addSpacing(6);
    m_versionLabel = new material::TextLabel(
        AppLocalizations::current().mvVersionNumber(m_version), material::TextStyle::bodyMedium, this);
    m_versionLabel->setObjectName(u"updateVersionLabel"_s);
    m_versionLabel->setColorRole(&material::ColorScheme::onSurfaceVariant);
    column->addWidget(m_versionLabel);
    column->addSpacing(20);
    // The stage-dependent rows get a container of their own, so clearing them leaves the title and
    // version label in place.
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    column->addWidget(m_body);
    column->addStretch(1);

    m_progressTimer.setSingleShot(true);
    m_progressTimer.setInterval(progressInterval);
    // A tick draws only if a report came in since the last draw. It doesn't restart the timer, so
    // after a quiet interval the next report is drawn immediately.
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        if (!m_progressPending)
            return;
        m_progressPending = false;
        rebuild();
    });
    rebuild();
    // Queued, so the install starts from the event loop, after the constructor has returned and
    // the caller has had the chance to place and open the sheet.
    QMetaObject::invokeMethod(this, &MacUpdateSheet::start, Qt::QueuedConnection);
}

MacUpdateSheet::~MacUpdateSheet()
{
    // The install coroutine may outlive the sheet; cancelling its token tells it to stop and
    // silences its reports.
    if (m_cancel)
        m_cancel->cancel();
}

// Begins a run, both the first one and each retry. The previous token is cancelled before a new
// one is stored, so two runs never both feed the sheet.
void MacUpdateSheet::start()
{
    if (m_cancel)
        m_cancel->cancel();
    const CancelToken token;
    m_cancel = token;
    m_state = MacInstallState {};
    // Drops the error or progress of the last run. The format set here lasts only until the first
    // report, which replaces the whole state.
    m_state.format = MacInstaller::formatForUrl(m_url);
    rebuild();
    if (!m_install)
        return;
    // The callback holds a guarded pointer and its own copy of the token, because it can be called
    // after the sheet is destroyed or a retry has begun.
    QPointer<MacUpdateSheet> self(this);
    auto report = [self, token](const MacInstallState &state) {
        // A run that was replaced or a sheet that is gone shows nothing.
        if (!self || token.isCancelled())
            return;
        self->take(state);
    };
    // The empty continuation ignores completion: the outcome reaches the sheet only through
    // `report`. A missing hash is passed as an empty string.
    QCoro::connect(m_install(token, std::move(report), m_sha256.value_or(QString()), m_url), this, [] {});
}

void MacUpdateSheet::take(const MacInstallState &state)
{
    // Must be worked out before `m_state` is overwritten, since it compares the old stage with the
    // new one.
    const bool progressOnly
        = state.stage == MacInstallStage::downloading && m_state.stage == MacInstallStage::downloading && m_progress;
    m_state = state;
    if (!progressOnly) {
        // Stops a waiting tick from rebuilding the new stage's body a second time.
        m_progressTimer.stop();
        m_progressPending = false;
        rebuild();
        return;
    }
    // Progress arrives with every piece of the body: redraw about ten times a second.
    if (m_progressTimer.isActive()) {
        // The newest state is already in `m_state`, so a flag is enough: with reports of 0.41,
        // 0.42 and 0.43 in one interval, the tick draws just 0.43.
        m_progressPending = true;
        return;
    }
    rebuild();
    m_progressTimer.start();
}

void MacUpdateSheet::rebuild()
{
    const AppLocalizations texts = AppLocalizations::current();
    switch (m_state.stage) {
    case MacInstallStage::downloading:
        m_title->setText(texts.mvDownloadingUpdate());
        break;
    case MacInstallStage::installing:
        m_title->setText(texts.mvInstallingUpdate());
        break;
    case MacInstallStage::relaunching:
        m_title->setText(texts.mvRelaunchingApp());
        break;
    case MacInstallStage::opening:
        m_title->setText(texts.mvPreparingInstall());
        break;
    case MacInstallStage::error:
        m_title->setText(texts.mvDownloadFailed());
        break;
    case MacInstallStage::verifiedOnly:
        m_title->setText(texts.mvUpdateVerified());
        break;
    }

    // Updates the existing bar and label in place instead of recreating them for every progress
    // step. A progress of 0.426 shows as 43%; zero or less makes the bar indeterminate.
    if (m_state.stage == MacInstallStage::downloading && m_progress && m_percent) {
        m_progress->setIndeterminate(m_state.progress <= 0);
        m_progress->setValue(m_state.progress);
        m_percent->setText(QString::number(std::lround(m_state.progress * 100)) + u"%"_s);
        return;
    }

    // A retry click arrives here through `start` while the button in this body is still emitting
    // its signal, so the old rows must not be deleted before that call returns.
    clearLayoutLater(m_bodyLayout);
    const auto addText = [this](const QString &text, const QString &name) {
        auto *label = new material::TextLabel(text, material::TextStyle::bodyMedium, m_body);
        label->setObjectName(name);
        label->setWordWrap(true);
        m_bodyLayout->addWidget(label);
        return label;
    };
    switch (m_state.stage) {
    case MacInstallStage::downloading: {
        m_progress = new material::LinearProgressIndicator(m_body);
        m_progress->setObjectName(u"updateProgressIndicator"_s);
        m_progress->setFixedHeight(6);
        m_progress->setIndeterminate(m_state.progress <= 0);
        m_progress->setValue(m_state.progress);
        m_bodyLayout->addWidget(m_progress);
        m_bodyLayout->addSpacing(8);
        m_percent = addText(QString::number(std::lround(m_state.progress * 100)) + u"%"_s, u"updatePercentLabel"_s);
        m_percent->setColorRole(&material::ColorScheme::onSurfaceVariant);
        break;
    }
    case MacInstallStage::installing: {
        auto *bar = new material::LinearProgressIndicator(m_body);
        bar->setFixedHeight(6);
        bar->setIndeterminate(true);
        m_bodyLayout->addWidget(bar);
        m_bodyLayout->addSpacing(8);
        addText(texts.mvInstallingUpdate(), u"updateMessageLabel"_s);
        break;
    }
    case MacInstallStage::relaunching:
        addText(texts.mvRelaunchingApp(), u"updateMessageLabel"_s);
        break;
    case MacInstallStage::opening:
        // The format comes from the latest report and picks between the package and disk image
        // wording.
        addText(m_state.format == MacInstallFormat::pkg ? texts.mvPkgOpenedQuitting() : texts.mvDmgOpenedQuitting(),
            u"updateMessageLabel"_s);
        break;
    case MacInstallStage::error:
    case MacInstallStage::verifiedOnly: {
        const bool failed = m_state.stage == MacInstallStage::error;
        auto *message = addText(m_state.message.value_or(texts.mvDownloadFailedRetryFull()), u"updateMessageLabel"_s);
        if (failed)
            message->setStyleSheet(u"color: #EF4444;"_s);
        m_bodyLayout->addSpacing(16);
        auto *row = new QWidget(m_body);
        auto *wrap = new WrapLayout(row, 12, 8);
        // Without a usable hash only the download page is offered.
        if (failed && normalizeSha256(Json(m_sha256.value_or(QString())))) {
            auto *retry = new material::Button(texts.mvRetry(), material::ButtonVariant::outlined, row);
            retry->setObjectName(u"updateRetryButton"_s);
            // Retry reuses the same URL and hash under a fresh token.
            connect(retry, &QAbstractButton::clicked, this, &MacUpdateSheet::start);
            wrap->addWidget(retry);
        }
        auto *page = new material::Button(texts.mvOpenDownloadPage(), material::ButtonVariant::text, row);
        page->setObjectName(u"updateDownloadPageButton"_s);
        connect(page, &QAbstractButton::clicked, this, [this] {
            if (m_openDownloadPage)
                m_openDownloadPage();
        });
        wrap->addWidget(page);
        m_bodyLayout->addWidget(row);
        break;
    }
    }
}

// Opens the sheet over the whole window that holds `over`, not just that widget. Returns the
// content widget, or null when `over` is null, in which case nothing is shown and no install
// starts.
MacUpdateSheet *showMacUpdateSheet(QWidget *over, QString url, QString version, std::optional<QString> sha256,
    MacUpdateSheet::Install install, std::function<void()> openDownloadPage)
{
    if (!over)
        return nullptr;
    auto *sheet = new material::BottomSheet(over->window());
    sheet->setScrollControlled(true);
    auto *content = new MacUpdateSheet(
        std::move(url), std::move(version), std::move(sha256), std::move(install), std::move(openDownloadPage));
    sheet->setContent(content);
    sheet->open(over->window());
    return content;
}
