/*
 * Draws the small icon in front of a payment method. The name alone yields a wallet glyph, a
 * built-in picture or a card glyph, and an inline SVG or a fetched image replaces the latter two
 * once it has been decoded. Decoding of such pictures runs as a background task, and the finished
 * image is kept with the pixel size it was made for. Painting compares that size with the screen's
 * and asks for a new image when they differ.
 */
#include "views/melvora/MelvoraPayIcons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "common/CoreTasks.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

using namespace Qt::StringLiterals;

namespace
{
    QByteArray payIconFrame(const char *colour, const char *glyph)
    {
        return QByteArray(
                   R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48"><rect width="48" height="48" rx="11" fill=")")
            + colour + "\"/>" + glyph + "</svg>";
    }

    bool payContainsAny(const QString &text, std::initializer_list<const char *> words)
    {
        return std::any_of(
            words.begin(), words.end(), [&text](const char *word) { return text.contains(QString::fromUtf8(word)); });
    }

    struct PayRenderJob
    {
        IconPicture picture;
        QSize pixels;
    };

    QImage payRender(PayRenderJob job)
    {
        return IconImages::decode(job.picture, job.pixels);
    }
}

std::optional<QByteArray> payIconSvg(const QString &name)
{
    // Latin words are matched in lower case, Chinese ones in the name as given. The first match
    // wins, so "Stripe Alipay" gets the Alipay picture.
    const QString lower = name.toLower();
    if (payContainsAny(name, { "支付宝" }) || lower.contains("alipay"_L1))
        return payIconFrame("#1677FF",
            R"(<g stroke="#fff" stroke-width="3" stroke-linecap="round" fill="none"><path d="M14 15h20M12 21h24M16 27h16M24 15v16M15 36l9-6 9 6"/></g>)");
    if (payContainsAny(name, { "微信" }) || lower.contains("wechat"_L1) || lower.contains("weixin"_L1))
        return payIconFrame("#07C160",
            R"(<ellipse cx="20" cy="21" rx="10" ry="8" fill="#fff"/><ellipse cx="29" cy="28" rx="9" ry="7" fill="#fff" stroke="#07C160" stroke-width="1.5"/><circle cx="17" cy="19" r="1.5" fill="#07C160"/><circle cx="23" cy="19" r="1.5" fill="#07C160"/><circle cx="26.5" cy="27" r="1.3" fill="#07C160"/><circle cx="31.5" cy="27" r="1.3" fill="#07C160"/>)");
    if (payContainsAny(name, { "USDT", "加密" }) || lower.contains("usdt"_L1) || lower.contains("trc"_L1)
        || lower.contains("crypto"_L1))
        return payIconFrame("#26A17B",
            R"(<g fill="none" stroke="#fff" stroke-width="3"><path d="M14 14h20M24 14v22"/><ellipse cx="24" cy="24" rx="10" ry="3.5"/></g>)");
    if (payContainsAny(name, { "信用卡" }) || lower.contains("apple"_L1) || lower.contains("google"_L1)
        || lower.contains("stripe"_L1) || lower.contains("card"_L1))
        return payIconFrame("#635BFF",
            R"(<path d="M30 16c-2-2-10-3-11 2s11 4 10 10-10 5-12 2" fill="none" stroke="#fff" stroke-width="3.5" stroke-linecap="round"/>)");
    return std::nullopt;
}

MelvoraPayLeading::MelvoraPayLeading(
    const QString &name, const std::optional<QString> &iconUrl, MelvoraImageFetch fetch, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
{
    setObjectName(u"melvoraPayLeading"_s);
    setFixedSize(28, 28);
    // A balance method keeps the wallet glyph, and its icon address is ignored.
    if (name.contains(u"余额"_s)) {
        m_kind = MelvoraPayLeadingKind::wallet;
        return;
    }
    // Set first, so that something is shown while a picture loads and remains if it fails.
    showFallback();
    const QString url = iconUrl.value_or(QString());
    if (url.isEmpty())
        return;
    if (url.startsWith("data:image/svg+xml"_L1)) {
        // Takes what follows the last comma: "data:image/svg+xml;base64,PHN2Zz4=" gives
        // "PHN2Zz4=", which decodes to "<svg>". Text that is not valid Base64 aborts the decoding
        // and keeps the fallback.
        const QByteArray encoded = url.mid(url.lastIndexOf(u',') + 1).toLatin1();
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty())
            render(IconPicture { {}, decoded.decoded, true }, MelvoraPayLeadingKind::inlineSvg);
        return;
    }
    // Icons come over https only; anything else keeps the fallback.
    const QUrl remote(url);
    if (remote.scheme() != "https"_L1 || remote.host().isEmpty() || !fetch)
        return;
    load(remote, std::move(fetch));
}

QSize MelvoraPayLeading::wantedPixels() const
{
    // Device pixels for the fixed 28 by 28 size: a ratio of 1.5 gives 42 by 42.
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void MelvoraPayLeading::showFallback()
{
    m_image = QImage();
    m_pixels = QSize();
    if (auto svg = payIconSvg(m_name)) {
        m_kind = MelvoraPayLeadingKind::builtIn;
        m_picture = IconPicture { {}, *svg, true };
        // The built-in pictures are small: drawn here, once per size.
        m_pixels = wantedPixels();
        m_image = IconImages::decode(m_picture, m_pixels);
        ++m_renders;
    } else {
        m_kind = MelvoraPayLeadingKind::card;
        m_picture = IconPicture {};
    }
}

QCoro::Task<> MelvoraPayLeading::load(QUrl url, MelvoraImageFetch fetch)
{
    const QPointer<MelvoraPayLeading> self(this);
    // Whether the bytes are treated as SVG is judged from the address alone, not from their
    // content.
    const bool vector = url.toString().contains(".svg"_L1) || url.toString().contains("simpleicons"_L1);
    auto fetching = fetch(url);
    const std::optional<QByteArray> bytes = co_await std::move(fetching);
    // A failed or empty fetch, or a widget destroyed meanwhile, ends here with the fallback
    // untouched.
    if (!self || !bytes || bytes->isEmpty())
        co_return;
    auto rendering = render(IconPicture { {}, *bytes, vector }, MelvoraPayLeadingKind::remote);
    co_await std::move(rendering);
}

QCoro::Task<> MelvoraPayLeading::render(IconPicture picture, MelvoraPayLeadingKind kind)
{
    const QPointer<MelvoraPayLeading> self(this);
    const QSize pixels = wantedPixels();
    // The picture shown is asked for once per size.
    if (picture == m_picture)
        m_pixels = pixels;
    ++m_renders;
    // A large inline SVG takes long to read: never on the event loop.
    auto drawing = CoreTasks::runTask(&payRender, PayRenderJob { picture, pixels });
    const QImage image = co_await std::move(drawing);
    // What cannot be drawn leaves the icon as it is.
    if (!self || image.isNull())
        co_return;
    // Kind, picture, image and size change together and only after success, so painting uses the
    // earlier image until then.
    m_kind = kind;
    m_picture = std::move(picture);
    m_image = image;
    m_pixels = pixels;
    update();
}

void MelvoraPayLeading::followPixelSize()
{
    const QSize pixels = wantedPixels();
    // Equal sizes stop the cycle of painting, rendering and update(). Since render() notes the
    // size before it decodes, a picture that fails at a new size is not tried again on every
    // paint.
    if (m_picture.bytes.isEmpty() || pixels.isEmpty() || pixels == m_pixels)
        return;
    if (m_kind == MelvoraPayLeadingKind::builtIn) {
        m_pixels = pixels;
        m_image = IconImages::decode(m_picture, m_pixels);
        ++m_renders;
        // Needs no update(), because the paint that called this goes on to draw the new image.
        return;
    }
    render(m_picture, m_kind);
}

void MelvoraPayLeading::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const material::Theme &theme = material::Theme::instance();
    const auto drawGlyph = [&](material::Icon icon) {
        painter.setPen(theme.color(&material::ColorScheme::onSurfaceVariant));
        painter.setFont(material::Icons::font(24));
        painter.drawText(rect(), Qt::AlignCenter, material::Icons::text(icon));
    };
    switch (m_kind) {
    case MelvoraPayLeadingKind::wallet:
        drawGlyph(material::Icon::payments);
        return;
    case MelvoraPayLeadingKind::card:
        drawGlyph(material::Icon::creditCard);
        return;
    default:
        break;
    }
    // A screen of another pixel ratio wants the picture anew.
    followPixelSize();
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Raster images get rounded corners; SVG pictures are drawn with their own shape.
    if (!m_picture.svg) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        painter.setClipPath(clip);
    }
    // Fits the image inside the widget without distortion: 56 by 28 pixels become 28 by 14,
    // centred with 7 free above and below.
    const QSizeF shown = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QRectF(rect()).center() - QPointF(shown.width(), shown.height()) / 2, shown), m_image);
}
