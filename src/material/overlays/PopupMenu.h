#pragma once

#include "overlays/Popup.h"
#include "theme/Icons.h"

#include <functional>
#include <optional>

class QVBoxLayout;

namespace material
{
    struct MenuItem
    {
        QString text;
        std::optional<Icon> icon;
        std::function<void()> onTriggered;
        bool enabled = true;
        bool destructive = false; ///< drawn in the error colour
        bool checked = false; ///< the current choice: highlighted, with a check
    };

    /// A material menu in a popup. Choosing an item closes the menu with the
    /// item's index as result, then runs the item's action.
    class PopupMenu final : public Popup
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(PopupMenu)

    public:
        explicit PopupMenu(QWidget *parent = nullptr);

        /// Appends an item; returns its index.
        int addItem(const MenuItem &item);
        int addItem(
            const QString &text, std::optional<Icon> icon = std::nullopt, std::function<void()> onTriggered = {});
        void addSeparator();
        int count() const { return m_count; }

        /// Opens below the widget, aligned to its start edge; placed inside the
        /// window when it would not fit.
        void popup(QWidget *anchor);

    protected:
        void keyPressEvent(QKeyEvent *event) override;

    private:
        QWidget *m_list;
        QVBoxLayout *m_layout;
        int m_count = 0;
    };
}
