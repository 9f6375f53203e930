#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class IconDecoder;
struct CachedFile;

/// The app's own default icon (glyph U+E900 of its "Icons" font), drawn in `color`.
void paintDefaultIcon(QPainter &painter, const QRectF &rect, const QColor &color);

/// What the icon widgets need of the app: the network-image cache and the
/// icon records.
class IIconImageSource
{
public:
    virtual ~IIconImageSource() = default;

    /// The cached file of `url` (when there is one), then a fresh one when
    /// there was none or it expired; `onDownloaded` after a fetch that filled an
    /// empty entry. Callbacks run on the event loop and are dropped with `context`.
    virtual void fileStream(const QUrl &url, const QObject *context, std::function<void(const CachedFile &)> onFile,
        std::function<void()> onDownloaded)
        = 0;
    /// Logs "The icon has been recorded: <url>" and stores the address unless it is stored.
    virtual void recordIcon(const QString &url) = 0;
    /// Decodes the pictures the icon widgets show, once for all of them.
    virtual IconDecoder &decoder() = 0;
};

/// A picture from a local file: SVG or a raster image, decoded by `decoder`
/// off the event loop at the size shown, once the widget is shown.
class CommonImage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonImage)

public:
    enum class State
    {
        decoding,
        ready,
        failed,
    };

    /// `errorView` is shown (and taken) when the file cannot be decoded.
    CommonImage(const QString &file, bool isSvg, QWidget *errorView, IconDecoder &decoder, QWidget *parent = nullptr);
    ~CommonImage() override;

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool hasError() const { return m_state == State::failed; }
    /// The picture as decoded for the current size; null until then.
    [[nodiscard]] const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    /// Asks for the picture at the current size unless it is there or asked for.
    void requestImage();
    [[nodiscard]] QSize wantedPixels() const;

    QString m_file;
    bool m_svg;
    IconDecoder &m_decoder;
    QImage m_image;
    /// The pixel size of the picture held or asked for.
    QSize m_pixels;
    /// Owns the callback of the request under way: a newer one drops it.
    QPointer<QObject> m_request;
    QPointer<QWidget> m_errorView;
    State m_state = State::decoding;
};

/// The image of a web address through the file cache; `placeholder` until a
/// file is there and when it fails.
class ImageCacheWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageCacheWidget)

public:
    using PlaceholderFactory = std::function<QWidget *()>;

    ImageCacheWidget(
        IIconImageSource *source, const QString &url, PlaceholderFactory placeholder, QWidget *parent = nullptr);

    void setUrl(const QString &url);
    [[nodiscard]] QString url() const { return m_url; }
    /// The local file now shown; empty while none.
    [[nodiscard]] QString currentFile() const { return m_file; }
    [[nodiscard]] QWidget *shown() const { return m_shown; }

private:
    void subscribe();
    void show(const QString &file);

    IIconImageSource *m_source;
    QString m_url;
    PlaceholderFactory m_placeholder;
    QString m_file;
    /// Owns the current subscription: replacing it drops the old callbacks.
    QPointer<QObject> m_subscription;
    QPointer<QWidget> m_shown;
};

/// The icon of a proxy group or node: the default icon, an inline image
/// ("…base64,…"), or an image from a web address through the cache.
class CommonTargetIcon final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonTargetIcon)

public:
    enum class Kind
    {
        defaultIcon,
        inlineImage,
        cached,
    };

    CommonTargetIcon(IIconImageSource *source, const QString &src, int size = 24, QWidget *parent = nullptr);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] ImageCacheWidget *cacheWidget() const { return m_cache; }
    [[nodiscard]] QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void requestInline();

    IIconImageSource *m_source;
    Kind m_kind = Kind::defaultIcon;
    int m_size;
    QByteArray m_inlineBytes;
    QImage m_inline;
    /// The pixel size of the inline picture held or asked for.
    QSize m_inlinePixels;
    ImageCacheWidget *m_cache = nullptr;
};

/// The default icon as a widget, for placeholders.
class DefaultIconView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DefaultIconView)

public:
    explicit DefaultIconView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
