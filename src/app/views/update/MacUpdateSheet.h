#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "common/CancelToken.h"
#include "melvora/MelvoraMacInstaller.h"

class QVBoxLayout;

namespace material
{
    class Button;
    class LinearProgressIndicator;
    class TextLabel;
}

/// The update sheet: downloads, verifies and installs the offered version
/// while it is open, and stops the download when it closes.
class MacUpdateSheet final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacUpdateSheet)

public:
    /// Runs the installer with a token, a state callback, the SHA-256 and the URL.
    using Install = std::function<QCoro::Task<>(
        CancelToken cancel, std::function<void(const MacInstallState &)> report, QString sha256, QString url)>;

    /// Progress redraws at most this often.
    static constexpr std::chrono::milliseconds progressInterval { 100 };

    MacUpdateSheet(QString url, QString version, std::optional<QString> sha256, Install install,
        std::function<void()> openDownloadPage, QWidget *parent = nullptr);
    /// Closing the sheet cancels the download in progress.
    ~MacUpdateSheet() override;

    [[nodiscard]] const MacInstallState &state() const { return m_state; }

public Q_SLOTS:
    /// Starts (again): cancels the previous run and starts a new one.
    void start();

private:
    void take(const MacInstallState &state);
    void rebuild();

    QString m_url;
    QString m_version;
    std::optional<QString> m_sha256;
    Install m_install;
    std::function<void()> m_openDownloadPage;
    std::optional<CancelToken> m_cancel;
    MacInstallState m_state;
    QTimer m_progressTimer;
    bool m_progressPending = false;

    material::TextLabel *m_title;
    material::TextLabel *m_versionLabel;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QPointer<material::LinearProgressIndicator> m_progress;
    QPointer<material::TextLabel> m_percent;
};

/// Opens the update sheet over `over` as a scroll-controlled bottom sheet.
MacUpdateSheet *showMacUpdateSheet(QWidget *over, QString url, QString version, std::optional<QString> sha256,
    MacUpdateSheet::Install install, std::function<void()> openDownloadPage);
