/*
 * Turns a text into a square grid of dark and light modules with ZXing and paints it as
 * whole-pixel squares, into an image or onto a fixed-size widget. The view encodes once, in its
 * constructor, and each paint only reads the finished matrix.
 */
#include "views/melvora/MelvoraQrCode.h"

#include <QPainter>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

MelvoraQrMatrix MelvoraQrMatrix::encode(const QString &text)
{
    MelvoraQrMatrix matrix;
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setMargin(0);
        writer.setEncoding(ZXing::CharacterSet::UTF8);
        // A requested size of 0 by 0 without margin yields one bit per module, so the width is the
        // module count.
        const ZXing::BitMatrix bits = writer.encode(text.toStdWString(), 0, 0);
        if (bits.width() != bits.height() || bits.width() <= 0)
            return matrix;
        matrix.size = bits.width();
        matrix.modules.resize(static_cast<size_t>(matrix.size * matrix.size));
        for (int y = 0; y < matrix.size; ++y) {
            for (int x = 0; x < matrix.size; ++x)
                matrix.modules[static_cast<size_t>(y * matrix.size + x)] = bits.get(x, y);
        }
    } catch (const std::exception &) {
        // Returns a fresh matrix, so a partly filled one never gets out.
        return {};
    }
    return matrix;
}

QImage MelvoraQrMatrix::toImage(int scale, int margin) const
{
    // The margin counts on both sides: 21 modules, margin 4 and scale 2 give 58 pixels.
    const int side = (size + 2 * margin) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (dark(x, y))
                painter.fillRect((x + margin) * scale, (y + margin) * scale, scale, scale, Qt::black);
        }
    }
    return image;
}

MelvoraQrCodeView::MelvoraQrCodeView(const QString &content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_matrix(MelvoraQrMatrix::encode(content))
{
    setObjectName(QStringLiteral("melvoraQrCode"));
    setFixedSize(200, 200);
}

void MelvoraQrCodeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Also keeps the division below from dividing by zero.
    if (m_matrix.isEmpty())
        return;
    // Whole pixels per module keep the edges sharp enough to scan.
    const int scale = std::max(1, std::min(width(), height()) / m_matrix.size);
    // For 33 modules in 200 pixels the scale is 6 and the side 198, leaving 1 pixel on each edge.
    const int side = scale * m_matrix.size;
    const int left = (width() - side) / 2;
    const int top = (height() - side) / 2;
    for (int y = 0; y < m_matrix.size; ++y) {
        for (int x = 0; x < m_matrix.size; ++x) {
            if (m_matrix.dark(x, y))
                painter.fillRect(left + x * scale, top + y * scale, scale, scale, Qt::black);
        }
    }
}
