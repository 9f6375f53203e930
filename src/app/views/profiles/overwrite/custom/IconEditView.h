#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <memory>

class Database;
class Debouncer;
class IIconImageSource;
class QLineEdit;
class QStackedLayout;
class QSvgRenderer;
class QVBoxLayout;
class QVariantAnimation;
class QWidget;

/// The preview beside the address: opens its slot, then fades and grows the
/// picture in with an overshoot; hiding plays the same backwards.
class IconPreviewSlot final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconPreviewSlot)

public:
    static constexpr int durationMs = 1200;
    /// Pictures above this are not shown (the preview is a small square);
    /// nor are pictures of more pixels than the icon decoding takes.
    static constexpr qint64 maxFileBytes = 2 * 1024 * 1024;

    explicit IconPreviewSlot(int side, QWidget *parent = nullptr);
    ~IconPreviewSlot() override;

    /// Shows the picture of `file` (drawn as SVG when `svg`); an empty path hides it.
    void setFile(const QString &file, bool svg);
    [[nodiscard]] QString file() const { return m_file; }
    /// Whether a decoded picture is held.
    [[nodiscard]] bool hasPicture() const;
    [[nodiscard]] qreal layoutFactor() const;
    [[nodiscard]] qreal scale() const;
    [[nodiscard]] qreal opacity() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyProgress();

    int m_side;
    qreal m_progress = 0;
    QString m_file;
    QImage m_image;
    std::unique_ptr<QSvgRenderer> m_svg;
    QVariantAnimation *m_animation;
};

/// What the icon page works with.
struct IconEditServices
{
    Database *database = nullptr;
    Debouncer *debouncer = nullptr;
    IIconImageSource *icons = nullptr;
};

/// The address of a group's icon: a text field, a preview of the picture and
/// the addresses used before, filtered by what is typed. Its header back
/// button and a tapped record pop the page with the address.
class IconEditView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconEditView)

public:
    static constexpr int searchDelayMs = 600;

    IconEditView(IconEditServices services, const QString &icon, QWidget *parent = nullptr);
    ~IconEditView() override;

    [[nodiscard]] QString text() const;
    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] IconPreviewSlot *preview() const { return m_preview; }
    /// The addresses of the icon records shown, most recently used first.
    [[nodiscard]] QStringList records() const { return m_records; }
    /// How many refreshes have run (the first one at start).
    [[nodiscard]] int refreshCount() const { return m_refreshes; }

    /// Pops the page with the address.
    void popWithText();
    /// Chooses a record: the address becomes its url and the page pops with it.
    void chooseRecord(const QString &url);

private:
    void refresh();
    QCoro::Task<> loadRecords(QString text, int generation);
    void showRecords();

    IconEditServices m_services;
    QLineEdit *m_field;
    IconPreviewSlot *m_preview;
    QStringList m_records;
    QStackedLayout *m_recordsStack;
    QWidget *m_recordsHost;
    QVBoxLayout *m_recordsColumn;
    QPointer<QObject> m_subscription;
    int m_generation = 0;
    int m_refreshes = 0;
};

/// The icon page inside its sheet frame; its header back button pops with the text.
[[nodiscard]] QWidget *iconEditPage(IconEditServices services, const QString &icon);
