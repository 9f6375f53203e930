#pragma once

#include "theme/Icons.h"

#include <QList>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace material
{
    class Segment;

    /// A material segmented button: a row of two to five options. In single
    /// select exactly one segment is selected (when selection is required);
    /// in multi select any number may be.
    class SegmentedButton final : public QWidget
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(SegmentedButton)

    public:
        explicit SegmentedButton(QWidget *parent = nullptr);

        /// Appends a segment and returns its index.
        int addSegment(const QString &text, std::optional<Icon> icon = std::nullopt);
        int count() const { return static_cast<int>(m_segments.size()); }

        bool isMultiSelect() const { return m_multi; }
        void setMultiSelect(bool multi);

        /// Single select only: whether the one selection can be cleared.
        void setSelectionRequired(bool required) { m_required = required; }

        QList<int> selectedIndexes() const;
        int selectedIndex() const; ///< first selected, or -1
        bool isSelected(int index) const;
        /// Selects or clears a segment by program (the rules of the mode apply).
        void setSelected(int index, bool selected);

        void setSegmentEnabled(int index, bool enabled);

    signals:
        void selectionChanged();

    private:
        void handleClick(int index);
        void applySelection(QList<bool> selection);

        QHBoxLayout *m_layout;
        QList<Segment *> m_segments;
        bool m_multi = false;
        bool m_required = true;
    };
}
