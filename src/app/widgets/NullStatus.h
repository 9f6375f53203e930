#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "color/ColorScheme.h"
#include "widgets/StarShape.h"

class QSvgRenderer;

/// The SVG text with the illustration colours replaced by the scheme's:
/// secondary container, primary, surface and outline variant, in that order.
[[nodiscard]] QString recolorIllustration(QString svg, const material::ColorScheme &scheme);

/// The application asset at `path` (for example "assets/images/empty/log.svg") as text.
[[nodiscard]] std::optional<QString> readAssetText(const QString &path);

/// A 200 × 200 SVG asset drawn in the current scheme's colours; the error icon
/// when the asset cannot be read.
class ThemeAwareSvg final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeAwareSvg)

public:
    enum class State
    {
        loading,
        ready,
        failed,
    };

    explicit ThemeAwareSvg(const QString &assetPath, QWidget *parent = nullptr);
    ~ThemeAwareSvg() override;

    [[nodiscard]] State state() const { return m_state; }
    /// The recoloured SVG text now drawn.
    [[nodiscard]] QString svgText() const { return m_recolored; }
    [[nodiscard]] QSize sizeHint() const override { return { 200, 200 }; }

Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void load();
    void recolor();

    QString m_path;
    QString m_text;
    QString m_recolored;
    std::unique_ptr<QSvgRenderer> m_renderer;
    State m_state = State::loading;
};

/// An empty-state illustration: a themed SVG on a star-shaped primary-container backdrop.
class EmptyIllustration final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmptyIllustration)

public:
    enum class Kind
    {
        log,
        proxy,
        data,
        profile,
        script,
        rule,
        connection,
    };

    explicit EmptyIllustration(Kind kind, QWidget *parent = nullptr);

    [[nodiscard]] static QString assetPath(Kind kind);
    [[nodiscard]] static StarShape star(Kind kind);
    [[nodiscard]] ThemeAwareSvg *svg() const { return m_svg; }
    [[nodiscard]] QSize sizeHint() const override { return { 200, 200 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    ThemeAwareSvg *m_svg;
};

/// The empty state of a list: an illustration and a label, a little above the centre.
class NullStatus final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NullStatus)

public:
    /// The status takes the illustration.
    NullStatus(const QString &label, QWidget *illustration, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
};
