/*
 * Shows an icon given as a string: empty text draws a globe, text holding "base64," an inline
 * picture, and the rest is taken as an address and goes through the file cache. For an address,
 * CommonTargetIcon holds an ImageCacheWidget, which subscribes to it and swaps its one child: a
 * placeholder while there is no file, then a CommonImage that keeps a new placeholder as its error
 * view. Pictures are asked for in device pixels and the last size asked for is remembered, so
 * paint events can repeat the request cheaply.
 */
#include "widgets/TargetIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "common/StringExt.h"
#include "network/FileCache.h"
#include "theme/Theme.h"
#include "widgets/IconImages.h"

using namespace Qt::StringLiterals;

// Draws in the largest centred square of `rect`, so a 40 x 24 area gives a 24 px glyph starting 8
// px in. Measures are shares of that side: at 24 the pen is 2 wide and the globe, inset by 4.32,
// is 15.36 across. Below a side of 12 the pen stays at 1.
void paintDefaultIcon(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // A globe in a rounded square: the one glyph of the app's own icon font.
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max<qreal>(1, side / 12));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF globe = box.adjusted(side * 0.18, side * 0.18, -side * 0.18, -side * 0.18);
    painter.drawRoundedRect(
        box.adjusted(side * 0.06, side * 0.06, -side * 0.06, -side * 0.06), side * 0.22, side * 0.22);
    painter.drawEllipse(globe);
    painter.drawEllipse(globe.adjusted(globe.width() * 0.28, 0, -globe.width() * 0.28, 0));
    painter.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
    painter.restore();
}

CommonImage::CommonImage(const QString &file, bool isSvg, QWidget *errorView, IconDecoder &decoder, QWidget *parent)
    : QWidget(parent)
    , m_file(file)
    , m_svg(isSvg)
    , m_decoder(decoder)
    , m_errorView(errorView)
{
    setObjectName(u"commonImage"_s);
    // Hidden explicitly, because a child that was merely never shown would appear together with
    // its parent.
    if (m_errorView) {
        m_errorView->setParent(this);
        m_errorView->setVisible(false);
    }
}

CommonImage::~CommonImage() = default;

// Layout size times the screen's pixel ratio: 24 x 24 at 1.5 asks for 36 x 36.
QSize CommonImage::wantedPixels() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void CommonImage::requestImage()
{
    // Decoded once laid out and shown: only then is the size known.
    const QSize pixels = wantedPixels();
    if (!isVisible() || m_state == State::failed || pixels.isEmpty() || pixels == m_pixels)
        return;
    // Noted before the decode starts, so the paints that follow at this size return early instead
    // of starting it again.
    m_pixels = pixels;
    delete m_request;
    m_request = new QObject(this);
    // Every icon of the same picture and size shares one decode, made off
    // the event loop; a cached one arrives at once.
    m_decoder.decode(IconPicture { m_file, {}, m_svg }, pixels, m_request, [this](const QImage &image) {
        delete m_request;
        if (image.isNull()) {
            // Failure is final for this widget: requestImage() returns early in this state, even
            // after a resize. A picture decoded earlier at another size is dropped too.
            m_state = State::failed;
            m_image = QImage();
            if (m_errorView) {
                m_errorView->setGeometry(rect());
                m_errorView->setVisible(true);
            }
        } else {
            m_state = State::ready;
            m_image = image;
        }
        update();
    });
}

void CommonImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the error view, so it has to follow the size by hand.
    if (m_errorView)
        m_errorView->setGeometry(rect());
    requestImage();
}

void CommonImage::paintEvent(QPaintEvent *)
{
    // A screen of another pixel ratio wants the picture anew.
    requestImage();
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture held may still be of an older size while a new one is decoded, so it is scaled
    // here. A 48 x 24 image in a 24 x 24 widget is drawn 24 x 12, starting at y 6.
    const QSizeF shown = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), m_image);
}

ImageCacheWidget::ImageCacheWidget(
    IIconImageSource *source, const QString &url, PlaceholderFactory placeholder, QWidget *parent)
    : QWidget(parent)
    , m_source(source)
    , m_placeholder(std::move(placeholder))
{
    setObjectName(u"imageCacheWidget"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_url = url;
    subscribe();
}

void ImageCacheWidget::setUrl(const QString &url)
{
    if (m_url == url)
        return;
    m_url = url;
    subscribe();
}

void ImageCacheWidget::subscribe()
{
    // The old stream's callbacks die with their context.
    delete m_subscription;
    // Back to the placeholder first. This also empties m_file, so a new address that yields the
    // same path still builds a new CommonImage.
    show(QString());
    if (m_url.isEmpty() || !m_source)
        return;
    m_subscription = new QObject(this);
    const QString url = m_url;
    m_source->fileStream(
        QUrl(url), m_subscription, [this](const CachedFile &file) { show(file.path); },
        [source = m_source, url] { source->recordIcon(url); });
}

void ImageCacheWidget::show(const QString &file)
{
    // The stream may report the same path again; the child already showing it is kept.
    if (!file.isEmpty() && file == m_file && m_shown)
        return;
    m_file = file;
    delete m_shown;
    QWidget *placeholder = m_placeholder ? m_placeholder() : new QWidget;
    if (file.isEmpty()) {
        m_shown = placeholder;
    } else {
        // Decided by the ending of the address, not of the local file.
        const bool svg = m_url.endsWith(u".svg"_s);
        m_shown = new CommonImage(file, svg, placeholder, m_source->decoder());
    }
    layout()->addWidget(m_shown);
}

CommonTargetIcon::CommonTargetIcon(IIconImageSource *source, const QString &src, int size, QWidget *parent)
    : QWidget(parent)
    , m_source(source)
    , m_size(size)
{
    setObjectName(u"commonTargetIcon"_s);
    setFixedSize(size, size);
    if (src.isEmpty()) {
        m_kind = Kind::defaultIcon;
    } else if (src.contains(u"base64,"_s)) {
        m_kind = Kind::inlineImage;
        // Text that does not decode leaves the bytes empty; requestInline() then does nothing and
        // the default icon is painted.
        if (const auto bytes = StringExtension::getBase64(src))
            m_inlineBytes = *bytes;
        requestInline();
    } else {
        m_kind = Kind::cached;
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_cache = new ImageCacheWidget(
            source, src, [] { return new DefaultIconView; }, this);
        layout->addWidget(m_cache);
    }
    // Colours are read from the theme while painting, so a repaint is enough. It covers the
    // children too, and with them a DefaultIconView, which has no connection of its own.
    connect(&material::Theme::instance(), &material::Theme::changed, this, qOverload<>(&QWidget::update));
}

void CommonTargetIcon::requestInline()
{
    const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
    if (m_inlineBytes.isEmpty() || pixels.isEmpty() || pixels == m_inlinePixels)
        return;
    m_inlinePixels = pixels;
    const IconPicture picture { {}, m_inlineBytes, false };
    // The result is stored before this returns, so paintEvent() can draw it in the same pass and
    // no update() is needed.
    if (!m_source) {
        // Without the app's decoder (a gallery), small enough to do here.
        m_inline = IconImages::decode(picture, pixels);
        return;
    }
    m_source->decoder().decode(picture, pixels, this, [this](const QImage &image) {
        m_inline = image;
        update();
    });
}

void CommonTargetIcon::paintEvent(QPaintEvent *)
{
    // The child ImageCacheWidget does the drawing for this kind.
    if (m_kind == Kind::cached)
        return;
    QPainter painter(this);
    if (m_kind == Kind::inlineImage) {
        // A screen of another pixel ratio wants the picture anew.
        requestInline();
    }
    if (m_kind == Kind::inlineImage && !m_inline.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), m_inline);
        return;
    }
    paintDefaultIcon(painter, QRectF(rect()), QColor::fromRgb(material::Theme::instance().scheme().onSurfaceVariant));
}

DefaultIconView::DefaultIconView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"defaultIconView"_s);
}

void DefaultIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintDefaultIcon(painter, QRectF(rect()), QColor::fromRgb(material::Theme::instance().scheme().onSurfaceVariant));
}
