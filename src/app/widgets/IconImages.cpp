/*
 * Turns SVG or raster bytes into images that fit a requested size, and shares each result among
 * the widgets that ask for it. A decode reads the file or takes the given bytes, then follows the
 * SVG or the raster path; raster input that proves to be SVG is sent to the SVG path, where
 * outside pictures are removed before drawing. IconDecoder turns a request into a key, then
 * answers from its cache, joins a decode in progress or starts a new one. The coroutine behind it
 * fills the cache and empties the waiting list, back on the owner's side.
 */
#include "widgets/IconImages.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

#include "common/CoreTasks.h"

using namespace Qt::StringLiterals;

namespace
{
    // With no file name to go by, the reader recognises the format from the content alone; the
    // result is empty when it knows none.
    QByteArray formatOf(const QByteArray &bytes)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return QImageReader(&buffer).format().toLower();
    }

    // Counting both spellings keeps compressed SVG from passing as a raster picture.
    bool isSvgFormat(const QByteArray &format)
    {
        return format == "svg" || format == "svgz";
    }

    // QtSvg hands the bytes of an inline picture to QImage, which reads SVG
    // too (and that SVG's own images): only raster pictures stay.
    bool isInlineRaster(QStringView href)
    {
        if (!href.startsWith(u"data:"))
            return false;
        // In "data:image/png;base64,AAAA" the marker is found at 15, so the payload starts at 15 +
        // 7 = 22.
        const qsizetype marker = href.lastIndexOf(u"base64,");
        if (marker < 0)
            return false;
        const QByteArray bytes = QByteArray::fromBase64(href.mid(marker + 7).toLatin1());
        // The decoded bytes decide, not the media type in the address: an SVG labelled as PNG is
        // refused.
        const QByteArray format = formatOf(bytes);
        return !format.isEmpty() && !isSvgFormat(format);
    }

    // The reader leaves prefixes in place, so "xlink:href" and "href" must both come out as
    // "href".
    QStringView localName(QStringView qualified)
    {
        const qsizetype colon = qualified.indexOf(u':');
        return colon < 0 ? qualified : qualified.mid(colon + 1);
    }

    bool keepsImage(const QXmlStreamAttributes &attributes)
    {
        for (const QXmlStreamAttribute &attribute : attributes) {
            if (localName(attribute.qualifiedName()) == u"href")
                return isInlineRaster(attribute.value().trimmed());
        }
        return false;
    }

    QImage renderSvg(const QByteArray &bytes, QSize pixels)
    {
        const QByteArray safe = IconImages::withoutExternalImages(bytes);
        if (safe.isEmpty())
            return {};
        QSvgRenderer renderer(safe);
        if (!renderer.isValid())
            return {};
        const QSize own = renderer.defaultSize();
        // SVG is scaled up as well as down: for 48x48, a 200x100 drawing becomes 48x24 and a 10x10
        // one 48x48. Without a size of its own it fills the whole area.
        const QSize fitted = own.isEmpty() ? pixels : own.scaled(pixels, Qt::KeepAspectRatio);
        // Integer scaling can round a side to zero: 1000x1 fitted to 48x48 gives 48x0.
        if (fitted.isEmpty())
            return {};
        QImage image(fitted, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(fitted)));
        painter.end();
        return image;
    }

    QImage decodeRaster(const QByteArray &bytes, QSize pixels)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (isSvgFormat(reader.format().toLower()))
            return renderSvg(bytes, pixels);
        // The header tells the size: a picture too large is never decoded.
        const QSize own = reader.size();
        // The product is taken in 64 bits, since 65536 x 65536 would overflow an int. A reader
        // that cannot tell the size in advance is refused too.
        if (!own.isValid() || own.isEmpty() || qint64(own.width()) * own.height() > IconImages::maxSourcePixels)
            return {};
        const bool shrink = own.width() > pixels.width() || own.height() > pixels.height();
        // Shrinking 1000x10 to 48x48 gives 48x0, which expandedTo lifts to 48x1. A 32x32 picture
        // keeps its size.
        const QSize target = shrink ? own.scaled(pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)) : own;
        if (shrink)
            reader.setScaledSize(target);
        QImage image = reader.read();
        if (image.isNull())
            return {};
        // Evens out a reader that returned another size; the target already has the right
        // proportions.
        if (image.size() != target)
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    // Holds the picture by value, so the job does not depend on the arguments of the call that
    // started it.
    struct DecodeJob
    {
        IconPicture picture;
        QSize pixels;
    };

    QImage decodeJob(DecodeJob job)
    {
        return IconImages::decode(job.picture, job.pixels);
    }
}

QByteArray IconImages::withoutExternalImages(const QByteArray &svg)
{
    QXmlStreamReader reader(svg);
    // Names, prefixes and namespace declarations pass through as written.
    reader.setNamespaceProcessing(false);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            writer.writeStartDocument();
            break;
        case QXmlStreamReader::StartElement:
            if (localName(reader.qualifiedName()) == u"image" && !keepsImage(reader.attributes())) {
                // Reads on past the matching end tag, so the writer gets neither half of the
                // element and its nesting stays balanced.
                reader.skipCurrentElement();
                break;
            }
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            break;
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::EndDocument:
            writer.writeEndDocument();
            break;
        default:
            // Declarations, comments, instructions and unresolved entities
            // draw nothing.
            break;
        }
    }
    // An error may show only after much has been written, so the partial output is dropped.
    if (reader.hasError())
        return {};
    return out;
}

QImage IconImages::decode(const IconPicture &picture, QSize pixels)
{
    if (pixels.isEmpty())
        return {};
    QByteArray bytes = picture.bytes;
    // A file name takes precedence over bytes given along with it.
    if (!picture.file.isEmpty()) {
        QFile file(picture.file);
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
            return {};
        bytes = file.readAll();
    }
    if (bytes.isEmpty())
        return {};
    return picture.svg ? renderSvg(bytes, pixels) : decodeRaster(bytes, pixels);
}

// Costs are counted in KiB: the default 32 MiB becomes 32768 units, and the limit is at least 1.
IconDecoder::IconDecoder(qint64 cacheBytes)
    : m_decoded(static_cast<qsizetype>(std::max<qint64>(1, cacheBytes / 1024)))
{
}

IconDecoder::~IconDecoder()
{
    // run() uses the cache and the waiting list after its co_await, so the lifetime ends here,
    // while both still exist.
    m_lifetime.end();
}

void IconDecoder::decode(const IconPicture &picture, QSize pixels, const QObject *context, Done done)
{
    // The prefix keeps the two ways of reading the same bytes apart. A full key looks like
    // "picture:a.png|512|1000|48x48".
    QByteArray key = picture.svg ? "svg:" : "picture:";
    if (!picture.file.isEmpty()) {
        const QFileInfo info(picture.file);
        key += picture.file.toUtf8() + '|' + QByteArray::number(info.size()) + '|'
            + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    } else {
        key += QCryptographicHash::hash(picture.bytes, QCryptographicHash::Sha256).toHex();
    }
    key += '|' + QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height());

    // A stored null image is a hit as well. Here `done` runs before this function returns, so the
    // caller must be ready for it.
    if (const QImage *decoded = m_decoded.object(key)) {
        done(*decoded);
        return;
    }
    auto waiting = m_waiting.find(key);
    if (waiting != m_waiting.end()) {
        waiting->append({ QPointer<const QObject>(context), std::move(done) });
        return;
    }
    // The list must exist before run() starts, as run() takes it once the image is there.
    m_waiting.insert(key, { { QPointer<const QObject>(context), std::move(done) } });
    ++m_decodes;
    run(std::move(key), picture, pixels);
}

// The parameters are values because the coroutine outlives the call that starts it, and references
// would dangle.
QCoro::Task<> IconDecoder::run(QByteArray key, IconPicture picture, QSize pixels)
{
    auto decoding = CoreTasks::runTask(&decodeJob, DecodeJob { std::move(picture), pixels });
    auto guarded = m_lifetime.guard(std::move(decoding));
    const QImage image = co_await std::move(guarded);
    // A failure is kept too: a broken picture is not decoded again for every widget.
    const qsizetype cost = std::max<qsizetype>(1, static_cast<qsizetype>(image.sizeInBytes() / 1024));
    // The cache owns the new image and deletes it at once if its cost is over the limit, so the
    // waiters get the local one. A 48x48 image costs 9216 / 1024 = 9; a null image costs 1.
    m_decoded.insert(key, new QImage(image), cost);
    // Taken out before the callbacks run, so one that asks for a picture again cannot change the
    // list being walked.
    const QList<Waiter> waiters = m_waiting.take(key);
    for (const Waiter &waiter : waiters) {
        if (waiter.first)
            waiter.second(image);
    }
}
