#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextOption>

namespace material
{
    /// Where plain text breaks into lines. Scripts without spaces break between
    /// characters, which can leave one character (and its closing punctuation)
    /// alone on the last line; the balanced forms narrow the lines, keeping
    /// their count, until a second character joins it.
    namespace LineBreaks
    {
        /// The lines of `text` at `width`, as a QTextLayout breaks them with
        /// `wrap`, without their surrounding spaces.
        [[nodiscard]] QStringList lines(
            const QString &text, const QFont &font, qreal width, QTextOption::WrapMode wrap = QTextOption::WordWrap);

        /// Whether the last of several lines holds one character only,
        /// punctuation and spaces aside.
        [[nodiscard]] bool leavesOneAlone(const QStringList &lines);

        /// The widest width up to `width` whose lines keep the count of those
        /// at `width` and leave no character alone; `width` itself when its
        /// lines already do or no narrower width helps.
        [[nodiscard]] qreal balancedWidth(
            const QString &text, const QFont &font, qreal width, QTextOption::WrapMode wrap = QTextOption::WordWrap);

        /// The lines at the balanced width.
        [[nodiscard]] QStringList balancedLines(
            const QString &text, const QFont &font, qreal width, QTextOption::WrapMode wrap = QTextOption::WordWrap);
    }
}
