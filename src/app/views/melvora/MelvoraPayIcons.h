#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include "widgets/IconImages.h"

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
/// icon as fallbacks. A picture from the panel is checked and drawn in a
/// worker, once for each size it is shown at; the fallback shows until then
/// and stays when it cannot be drawn.
class MelvoraPayLeading final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraPayLeading)

public:
    MelvoraPayLeading(
        const QString &name, const std::optional<QString> &iconUrl, MelvoraImageFetch fetch, QWidget *parent = nullptr);

    /// What the icon shows now.
    [[nodiscard]] MelvoraPayLeadingKind kind() const { return m_kind; }
    /// The picture as drawn for the current size; null for the glyphs.
    [[nodiscard]] const QImage &image() const { return m_image; }
    /// Pictures drawn so far, one per picture and size.
    [[nodiscard]] int renderCount() const { return m_renders; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load(QUrl url, MelvoraImageFetch fetch);
    /// Draws `picture` for the current size in a worker; it is shown as
    /// `kind` when that works.
    QCoro::Task<> render(IconPicture picture, MelvoraPayLeadingKind kind);
    /// Draws the picture shown again when the size in pixels changed.
    void followPixelSize();
    [[nodiscard]] QSize wantedPixels() const;
    void showFallback();

    QString m_name;
    MelvoraPayLeadingKind m_kind = MelvoraPayLeadingKind::card;
    IconPicture m_picture;
    QImage m_image;
    /// The pixel size of the picture held or being drawn.
    QSize m_pixels;
    int m_renders = 0;
};
