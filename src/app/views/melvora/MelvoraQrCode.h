#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

/// The modules of a QR code: `size` × `size`, true for dark.
struct MelvoraQrMatrix
{
    int size = 0;
    std::vector<bool> modules;

    [[nodiscard]] bool isEmpty() const { return size == 0; }
    [[nodiscard]] bool dark(int x, int y) const { return modules[static_cast<size_t>(y * size + x)]; }
    /// Encodes `text` (UTF-8) without quiet zone; empty when it cannot be
    /// encoded (too long).
    [[nodiscard]] static MelvoraQrMatrix encode(const QString &text);
    /// Black modules on white with a quiet zone of `margin` modules, each
    /// module `scale` pixels.
    [[nodiscard]] QImage toImage(int scale, int margin = 4) const;
};

/// Draws the QR code of a text, scaled to fit, on white.
class MelvoraQrCodeView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraQrCodeView)

public:
    explicit MelvoraQrCodeView(const QString &content, QWidget *parent = nullptr);

    [[nodiscard]] QString content() const { return m_content; }
    [[nodiscard]] const MelvoraQrMatrix &matrix() const { return m_matrix; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_content;
    MelvoraQrMatrix m_matrix;
};
