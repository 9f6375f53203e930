#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <utility>

#include "common/OwnerLifetime.h"

/// A picture to decode: a local file, or the bytes themselves.
struct IconPicture
{
    QString file;
    QByteArray bytes;
    /// Drawn as SVG; otherwise the format is told by the content.
    bool svg = false;

    bool operator==(const IconPicture &) const = default;
};

/// Pictures from outside the client (icons from the network, a profile or
/// the panel), decoded so that they cannot do more than show themselves.
namespace IconImages
{
    /// Most pixels a raster picture may have to be decoded at all.
    inline constexpr qint64 maxSourcePixels = 4096LL * 4096;
    /// Largest file read for a picture.
    inline constexpr qint64 maxFileBytes = 8 * 1024 * 1024;

    /// `svg` without the pictures it would load from outside itself: every
    /// `<image>` goes but those that carry a raster picture inline (a base64
    /// "data:" address), so a picture from the network never reads a local
    /// file. Empty when `svg` is no well-formed XML.
    [[nodiscard]] QByteArray withoutExternalImages(const QByteArray &svg);

    /// `picture` drawn to fit `pixels` with its aspect ratio kept (never
    /// enlarged beyond its own size for a raster picture); a null image when
    /// it cannot be read, is no picture, or has more than maxSourcePixels.
    /// Content that is SVG is always drawn through withoutExternalImages.
    /// Safe on any thread.
    [[nodiscard]] QImage decode(const IconPicture &picture, QSize pixels);
}

/// Decodes icon pictures in a background worker, once for all the widgets
/// that show the same picture at the same size, and keeps recent results
/// (up to `cacheBytes` of pixels) for the widgets that come later.
class IconDecoder final
{
public:
    using Done = std::function<void(const QImage &)>;

    explicit IconDecoder(qint64 cacheBytes = 32 * 1024 * 1024);
    ~IconDecoder();
    IconDecoder(const IconDecoder &) = delete;
    IconDecoder &operator=(const IconDecoder &) = delete;

    /// Calls `done` with `picture` decoded to fit `pixels` (a null image when
    /// it cannot be): at once when that was decoded before, otherwise from
    /// the event loop once a worker has decoded it. Nothing is called once
    /// `context` is gone. A file counts as another picture when its size or
    /// modification time changed.
    void decode(const IconPicture &picture, QSize pixels, const QObject *context, Done done);

    /// Pictures decoded so far, each counted once per size.
    [[nodiscard]] int decodeCount() const { return m_decodes; }

private:
    using Waiter = std::pair<QPointer<const QObject>, Done>;

    QCoro::Task<> run(QByteArray key, IconPicture picture, QSize pixels);

    OwnerLifetime m_lifetime;
    QCache<QByteArray, QImage> m_decoded;
    QHash<QByteArray, QList<Waiter>> m_waiting;
    int m_decodes = 0;
};
