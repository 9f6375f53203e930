#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

/// Finds QR codes in pictures.
namespace QrCodeReader
{
    /// The raw text of every QR code in `image`, in the order they are found;
    /// empty for a null image or one without a code.
    [[nodiscard]] QStringList decode(const QImage &image);
}
