#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "enum/Enums.h"

class AdaptivePresenter;
class CommonCheckBox;
class QPainterPath;

/// What a list row does when tapped. A plain Delegate makes a plain row.
struct Delegate
{
    virtual ~Delegate() = default;
};

/// Opens a page (pushed as a page in both view modes; grows out of the row in the mobile view).
struct OpenDelegate : Delegate
{
    /// Builds the page content, anew for every opening.
    std::function<QWidget *()> widget;
    std::optional<qreal> maxWidth;
    bool blur = true;
    /// Gets the result the page was closed with.
    std::function<void(const QVariant &result)> onChanged;
};

/// Picks one of the options in a dialog.
struct OptionsDelegate : Delegate
{
    QVariantList options;
    QString title;
    QVariant value;
    std::function<QString(const QVariant &option)> textBuilder;
    /// Gets the choice, or nothing when the dialog was dismissed.
    std::function<void(const std::optional<QVariant> &choice)> onChanged;
};

/// Edits a text in a dialog.
struct InputDelegate : Delegate
{
    QString title;
    QString value;
    std::optional<QString> suffixText;
    /// Gets the submitted or reset text, or nothing after Cancel or dismissal.
    std::function<void(const std::optional<QString> &text)> onChanged;
    std::function<std::optional<QString>(const QString &text)> validator;
    std::optional<QString> resetValue;
};

/// A switch on the trailing side; a tap anywhere on the row toggles it.
struct SwitchDelegate : Delegate
{
    bool value = false;
    std::function<void(bool value)> onChanged;
};

/// A radio on the leading side for one option of a group.
struct RadioDelegate : Delegate
{
    QVariant value;
    /// The group's selected value (the options dialog supplies it).
    QVariant groupValue;
    std::function<void()> onTap;
};

/// The row's tile: leading, title and subtitle, trailing, with the app's paddings.
class ListItemTile final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListItemTile)

public:
    struct Props
    {
        QWidget *leading = nullptr;
        QWidget *title = nullptr;
        QWidget *subtitle = nullptr;
        QWidget *trailing = nullptr;
        QMargins padding { 16, 0, 16, 0 };
        std::optional<int> horizontalTitleGap;
        int minVerticalPadding = 12;
        std::optional<int> minTileHeight;
    };

    /// The tile takes the widgets of `props`.
    explicit ListItemTile(Props props, QWidget *parent = nullptr);

    [[nodiscard]] const Props &props() const { return m_props; }
    [[nodiscard]] int titleGap() const { return m_props.horizontalTitleGap.value_or(16); }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    [[nodiscard]] int textWidth(int width) const;
    [[nodiscard]] int textHeight(int width) const;

    Props m_props;
    bool m_hovered = false;
};

/// Where ListItem finds what its delegates open.
struct ListItemContext
{
    /// Adaptive presentation (view mode); absent: the desktop view.
    const AdaptivePresenter *presenter = nullptr;
};

/// The app's list row; its tap behaviour comes from its delegate.
class ListItem final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListItem)

public:
    /// The tile's widgets and paddings, and what a tap does besides the delegate's action.
    struct Props : ListItemTile::Props
    {
        std::function<void()> onTap;
    };

    /// The row takes the widgets of `props`; `delegate` absent: a plain row.
    ListItem(Props props, std::shared_ptr<const Delegate> delegate = {}, ListItemContext context = {},
        QWidget *parent = nullptr);

    /// A title text in the list title style.
    [[nodiscard]] static QWidget *titleText(const QString &text);
    /// A subtitle text in the list subtitle style.
    [[nodiscard]] static QWidget *subtitleText(const QString &text);

    [[nodiscard]] ListItemTile *tile() const { return m_tile; }
    /// The switch of a switch row, the radio of a radio row, else nullptr.
    [[nodiscard]] QAbstractButton *control() const { return m_control; }
    [[nodiscard]] const Delegate *delegate() const { return m_delegate.get(); }

    /// What a tap does (as the tile's click).
    void tap();

private:
    void openPage();
    void openOptions();
    void openInput();

    std::shared_ptr<const Delegate> m_delegate;
    ListItemContext m_context;
    std::function<void()> m_onTap;
    ListItemTile *m_tile;
    QPointer<QAbstractButton> m_control;
};

/// A section header: title, optional subtitle and actions.
class ListHeader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListHeader)

public:
    /// The header takes `actions`; `padding` absent: the list header padding.
    explicit ListHeader(const QString &title, std::optional<QString> subtitle = std::nullopt,
        const QList<QWidget *> &actions = {}, std::optional<QMarginsF> padding = std::nullopt,
        QWidget *parent = nullptr);

    [[nodiscard]] QMargins headerPadding() const { return contentsMargins(); }
};

/// Publishes an item's position in a rounded group to the row below it.
class ItemPositionProvider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemPositionProvider)

public:
    ItemPositionProvider(ItemPosition position, QWidget *child, QWidget *parent = nullptr);

    [[nodiscard]] ItemPosition position() const { return m_position; }
    /// The nearest provider around `widget`, or nullptr.
    [[nodiscard]] static ItemPositionProvider *of(const QWidget *widget);

private:
    ItemPosition m_position;
};

/// The position of item `index` of `count` in a rounded group.
[[nodiscard]] ItemPosition itemPositionAt(qsizetype index, qsizetype count);

/// A rounded row of an editable group: corners by its position, a divider
/// below unless it ends the group, is in error or is dragged.
class DecorationListItem final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DecorationListItem)

public:
    static constexpr qreal groupRadius = 24;

    struct Props
    {
        QWidget *title = nullptr;
        QWidget *subtitle = nullptr;
        QWidget *leading = nullptr;
        QWidget *trailing = nullptr;
        std::optional<bool> isSelected;
        std::optional<int> horizontalTitleGap;
        std::optional<QMargins> padding;
        std::function<void()> onPressed;
        std::optional<int> minVerticalPadding;
        bool isError = false;
    };

    explicit DecorationListItem(Props props, QWidget *parent = nullptr);

    /// The outline of a row at `position` in a rounded group: the group's
    /// corners where the group starts and ends, `innerRadius` between rows.
    [[nodiscard]] static QPainterPath groupPath(const QRectF &rect, ItemPosition position, qreal innerRadius = 0);

    /// Corner radii now: top-left, top-right, bottom-right, bottom-left.
    [[nodiscard]] std::array<qreal, 4> cornerRadii() const;
    [[nodiscard]] bool hasDivider() const;
    [[nodiscard]] bool isDragged() const;
    [[nodiscard]] ListItemTile *tile() const { return m_tile; }
    [[nodiscard]] QColor background() const;
    void setSelected(bool selected);
    /// Draws the row in the error style (border and texts), or not.
    void setError(bool error);
    [[nodiscard]] bool isError() const { return m_props.isError; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] std::optional<ItemPosition> position() const;
    void paintTexts();

    Props m_props;
    ListItemTile *m_tile;
    QWidget *m_divider;
};

/// A rounded row with a circular check box for multi-selection.
class SelectedDecorationListItem final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectedDecorationListItem)

public:
    struct Props
    {
        bool isSelected = false;
        bool isEditing = false;
        QWidget *title = nullptr;
        QWidget *subtitle = nullptr;
        std::function<void()> onSelected;
        std::function<void()> onPressed;
        std::optional<int> horizontalTitleGap;
        bool isError = false;
        std::optional<int> minVerticalPadding;
    };

    explicit SelectedDecorationListItem(Props props, QWidget *parent = nullptr);

    [[nodiscard]] DecorationListItem *row() const { return m_row; }
    [[nodiscard]] CommonCheckBox *checkBox() const { return m_check; }

private:
    DecorationListItem *m_row;
    CommonCheckBox *m_check;
};

/// A selectable card row with a circular check box.
class CommonSelectedListItem final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonSelectedListItem)

public:
    CommonSelectedListItem(bool isSelected, QWidget *title, std::function<void()> onSelected,
        std::function<void()> onPressed, QWidget *parent = nullptr);

    [[nodiscard]] CommonCheckBox *checkBox() const { return m_check; }

private:
    CommonCheckBox *m_check;
};

/// A zero-height divider line between rows.
[[nodiscard]] QWidget *listDivider(int indent = 0);

/// The items, with dividers between them when `separated`, after a header
/// when there are items and a title.
[[nodiscard]] QList<QWidget *> generateSection(const QList<QWidget *> &items,
    std::optional<QString> title = std::nullopt, bool separated = true, bool isFirst = false);
/// The items as filled cards in one rounded column, under a header when titled.
[[nodiscard]] QWidget *generateSectionV2(const QList<QWidget *> &items, const QString &title = {});
/// The items in a column, each told its position in the group, under a header when titled.
[[nodiscard]] QWidget *generateSectionV3(const QList<QWidget *> &items, const QString &title = {});
/// A scrolling list over the items with 16 px at the bottom.
[[nodiscard]] QWidget *generateListView(const QList<QWidget *> &items);
