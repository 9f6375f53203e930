#pragma once

#include <QString>
#include <QWidget>

class MelvoraAvatarNotifier;

/// One avatar as a circle, size × size; the person icon on the primary
/// container colour when the picture cannot be loaded.
class MelvoraAvatarImage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraAvatarImage)

public:
    MelvoraAvatarImage(const QString &id, int size, QWidget *parent = nullptr);

    void setAvatarId(const QString &id);
    [[nodiscard]] QString avatarId() const { return m_id; }
    /// Whether the picture loaded (else the placeholder shows).
    [[nodiscard]] bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_id;
    QImage m_picture;
};

/// Opens the avatar picker over the window of `context`: the twelve avatars,
/// four a row, the current one ringed; a tap chooses and closes.
void showMelvoraAvatarPicker(QWidget *context, MelvoraAvatarNotifier &avatar);
