#pragma once

#include <QColor>
#include <QMarginsF>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "enum/Enums.h"
#include "theme/Colors.h"
#include "theme/Icons.h"

class QVBoxLayout;

namespace material
{
    class Card;
}

/// The title of a card: a label and an optional icon.
struct Info
{
    QString label;
    std::optional<material::Icon> iconData;

    bool operator==(const Info &) const = default;
};

/// A card's header row: icon and label on the start side, actions on the end side.
class InfoHeader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InfoHeader)

public:
    /// The header takes the actions; `padding` absent: the base info insets.
    explicit InfoHeader(const Info &info, const QList<QWidget *> &actions = {},
        std::optional<QMarginsF> padding = std::nullopt, QWidget *parent = nullptr);

    /// The padding in effect, after the actions took their share.
    [[nodiscard]] QMarginsF effectivePadding() const { return m_padding; }

private:
    QMarginsF m_padding;
};

/// The round selection badge of cards: a check on inverse primary.
class SelectIcon final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectIcon)

public:
    explicit SelectIcon(QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return { 24, 24 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// A card's outline for its rectangle.
using CardShape = std::function<QPainterPath(const QRectF &rect)>;

/// How a CommonCard looks and behaves.
struct CommonCardOptions
{
    CommonCardType type = CommonCardType::plain;
    bool enterAnimated = false;
    bool isSelected = false;
    bool isError = false;
    std::function<void()> onPressed;
    /// Shown over the whole card while selected; the card takes it.
    QWidget *selectWidget = nullptr;
    QMarginsF padding;
    std::optional<Info> info;
    std::optional<qreal> radius;
    /// A free-form outline; when set, `radius` is not used.
    CardShape shape;
};

/// The app's tappable tile: colours and border follow its type, selection and
/// error state; an optional header and selection badge.
class CommonCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonCard)

public:
    using Options = CommonCardOptions;

    explicit CommonCard(QWidget *child, Options options = Options(), QWidget *parent = nullptr);
    ~CommonCard() override;

    [[nodiscard]] const Options &options() const { return m_options; }
    void setSelected(bool selected);
    void setError(bool error);
    [[nodiscard]] bool isSelected() const { return m_options.isSelected; }
    [[nodiscard]] material::Card *surface() const { return m_card; }
    [[nodiscard]] QWidget *selectWidget() const { return m_selectWidget; }

    /// Colour rules of the card, against the current scheme.
    [[nodiscard]] static QColor backgroundColor(CommonCardType type, bool selected);
    [[nodiscard]] static QColor foregroundColor(bool error, bool selected);
    [[nodiscard]] static material::ColorRole foregroundRole(bool error, bool selected);
    [[nodiscard]] static QColor iconColor(bool error);
    /// The 1 px border; none when absent.
    [[nodiscard]] static std::optional<QColor> borderColor(
        CommonCardType type, bool error, bool selected, bool interacting);
    /// The same rules against a given scheme (a card inside a PrimaryColorBox).
    [[nodiscard]] static QColor backgroundColor(
        const material::ColorScheme &scheme, CommonCardType type, bool selected);
    [[nodiscard]] static QColor foregroundColor(const material::ColorScheme &scheme, bool error, bool selected);
    [[nodiscard]] static std::optional<QColor> borderColor(
        const material::ColorScheme &scheme, CommonCardType type, bool error, bool selected, bool interacting);

    [[nodiscard]] QColor currentBackground() const;
    [[nodiscard]] std::optional<QColor> currentBorder() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeSelectWidget();
    void applyForeground();

    Options m_options;
    material::Card *m_card;
    QPointer<QWidget> m_selectWidget;
};

/// A choice card of the settings sheets: icon and label.
class SettingInfoCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingInfoCard)

public:
    SettingInfoCard(const Info &info, bool isSelected, std::function<void()> onPressed, QWidget *parent = nullptr);
    [[nodiscard]] CommonCard *card() const { return m_card; }

private:
    CommonCard *m_card;
};

/// A choice card of the settings sheets: a text.
class SettingTextCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingTextCard)

public:
    SettingTextCard(const QString &text, bool isSelected, std::function<void()> onPressed, QWidget *parent = nullptr);
    [[nodiscard]] CommonCard *card() const { return m_card; }

private:
    CommonCard *m_card;
};
