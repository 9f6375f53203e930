/*
 * Converts an image to 8-bit grey and collects the text of the valid QR codes that ZXing finds in
 * it.
 */
#include "pickers/QrCodeReader.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

QStringList QrCodeReader::decode(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels, so `gray` must outlive the read. QImage pads rows to 4 bytes: a
    // width of 10 takes 12 bytes per line, hence the explicit stride.
    const ZXing::ImageView view(
        gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid())
            texts.append(QString::fromStdString(result.text()));
    }
    return texts;
}
