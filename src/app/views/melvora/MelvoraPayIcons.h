#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

/// The built-in icon (SVG, 48 × 48 view box) of a payment method by its
/// display name, or nothing.
[[nodiscard]] std::optional<QByteArray> payIconSvg(const QString &name);

/// Fetches an image; nothing on failure.
using MelvoraImageFetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl)>;

/// What a payment tile's leading icon shows.
enum class MelvoraPayLeadingKind
{
    wallet,
    builtIn,
    card,
    inlineSvg,
    remote,
};

/// The leading icon of a payment method: the wallet for the balance, an
/// inline SVG, a remote image (https only) or the built-in icon and the card
/// icon as fallbacks.
class MelvoraPayLeading final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraPayLeading)

public:
    MelvoraPayLeading(
        const QString &name, const std::optional<QString> &iconUrl, MelvoraImageFetch fetch, QWidget *parent = nullptr);

    [[nodiscard]] MelvoraPayLeadingKind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load(QUrl url, MelvoraImageFetch fetch);
    void showFallback();

    QString m_name;
    MelvoraPayLeadingKind m_kind = MelvoraPayLeadingKind::card;
    QByteArray m_svg;
    QImage m_image;
};
