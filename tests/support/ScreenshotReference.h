#pragma once

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>

#include "TestPaths.h"

namespace ScreenshotReference
{
    /// Where the stored references live, in the checkout.
    inline QString referencePath(const QString &name)
    {
        return QDir(QStringLiteral(MELVORA_TEST_DATA_DIR)).filePath(QStringLiteral("screenshots/") + name);
    }

    /// Compares a screenshot with its stored reference. Pixels count as equal
    /// when no channel differs by more than `channelTolerance` (antialiasing
    /// and font hinting move a few levels); the images match while at most
    /// `allowedFraction` of the pixels differ. Returns an empty text on a
    /// match, else what differs; the shot and a difference mask are left in the
    /// test artifacts either way. With MELVORA_UPDATE_SCREENSHOTS=1 the shot
    /// becomes the new reference.
    inline QString compare(
        const QImage &shot, const QString &name, int channelTolerance = 40, double allowedFraction = 0.001)
    {
        const QImage actual = shot.convertToFormat(QImage::Format_ARGB32);
        const QString artifacts = QStringLiteral(MELVORA_TEST_ARTIFACTS_DIR);
        QDir().mkpath(artifacts);
        actual.save(QDir(artifacts).filePath(name));
        const QString reference = referencePath(name);
        if (qEnvironmentVariable("MELVORA_UPDATE_SCREENSHOTS") == QStringLiteral("1")) {
            QDir().mkpath(QFileInfo(reference).absolutePath());
            return actual.save(reference) ? QString() : QStringLiteral("cannot write ") + reference;
        }
        const QImage expected = QImage(reference).convertToFormat(QImage::Format_ARGB32);
        if (expected.isNull())
            return QStringLiteral("no reference at ") + reference
                + QStringLiteral(" (run with MELVORA_UPDATE_SCREENSHOTS=1 to store one)");
        if (expected.size() != actual.size())
            return QStringLiteral("size %1x%2, reference %3x%4")
                .arg(actual.width())
                .arg(actual.height())
                .arg(expected.width())
                .arg(expected.height());
        QImage mask(actual.size(), QImage::Format_ARGB32);
        mask.fill(Qt::white);
        qint64 different = 0;
        for (int y = 0; y < actual.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
            const auto *e = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
            for (int x = 0; x < actual.width(); ++x) {
                const int delta = std::max({ std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                    std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x])) });
                if (delta > channelTolerance) {
                    ++different;
                    mask.setPixel(x, y, qRgb(255, 0, 0));
                }
            }
        }
        const qint64 total = qint64(actual.width()) * actual.height();
        if (different <= static_cast<qint64>(allowedFraction * total))
            return {};
        mask.save(QDir(artifacts).filePath(QStringLiteral("diff-") + name));
        return QStringLiteral("%1 of %2 pixels differ from %3").arg(different).arg(total).arg(reference);
    }
}
