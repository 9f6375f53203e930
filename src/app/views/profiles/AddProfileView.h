#pragma once

#include <QCoroTask>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class GlobalState;

/// What the "Add Profile" sheet hands its source to. Each call starts the
/// profile actions' own flow (pick, decode, download, store) and returns at
/// once: the flow closes the sheet itself.
struct AddProfileServices
{
    /// Shows the URL dialog.
    GlobalState *global = nullptr;
    std::function<void()> addFromQrCode;
    std::function<void()> addFromFile;
    std::function<void(const QString &url)> addFromUrl;
};

/// The body of the "Add Profile" sheet: a QR code image, a file or a URL.
class AddProfileView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddProfileView)

public:
    explicit AddProfileView(AddProfileServices services, QWidget *parent = nullptr);
    ~AddProfileView() override;

    /// Why the URL dialog refuses `text`; nothing when it is a URL.
    [[nodiscard]] static std::optional<QString> urlError(const QString &text);

    /// The URL dialog; a confirmed address goes to `addFromUrl`.
    QCoro::Task<> askForUrl();

private:
    AddProfileServices m_services;
};
