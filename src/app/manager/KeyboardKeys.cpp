/*
 * Builds a table from key usage codes to display labels and looks labels up in it. Runs of
 * neighbouring codes are filled as start code plus index, so the order within each list decides
 * which key gets which label.
 */
#include "manager/KeyboardKeys.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace
{
    QHash<qint64, QString> buildKnownKeyLabels()
    {
        QHash<qint64, QString> labels;
        for (int i = 0; i < 26; ++i)
            labels.insert(0x70004 + i, QString(QChar(u'A' + i)));
        for (int i = 0; i < 9; ++i)
            labels.insert(0x7001E + i, QString::number(i + 1));
        // Zero follows nine in code order: 1 to 9 take 0x7001E to 0x70026.
        labels.insert(0x70027, u"0"_s);
        const QStringList named = { u"ENTER"_s, u"ESCAPE"_s, u"BACKSPACE"_s, u"TAB"_s, u"SPACE"_s, u"-"_s, u"="_s,
            u"["_s, u"]"_s, u"\\"_s };
        // ENTER lands on 0x70028 and the backslash, tenth in the list, on 0x70031.
        for (int i = 0; i < named.size(); ++i)
            labels.insert(0x70028 + i, named.at(i));
        const QStringList punctuation = { u";"_s, u"\""_s, u"`"_s, u","_s, u"."_s, u"/"_s, u"CAPSLOCK"_s };
        for (int i = 0; i < punctuation.size(); ++i)
            labels.insert(0x70033 + i, punctuation.at(i));
        for (int i = 0; i < 12; ++i)
            labels.insert(0x7003A + i, u"F"_s + QString::number(i + 1));
        const QStringList navigation
            = { u"HOME"_s, u"PAGEUP"_s, u"DELETE"_s, u"END"_s, u"PAGEDOWN"_s, u"→"_s, u"←"_s, u"↓"_s, u"↑"_s };
        for (int i = 0; i < navigation.size(); ++i)
            labels.insert(0x7004A + i, navigation.at(i));
        const QStringList modifiers = { u"CTRL"_s, u"SHIFT"_s, u"ALT"_s, u"⌘"_s };
        for (int i = 0; i < modifiers.size(); ++i) {
            // Left and right modifiers lie four codes apart and share a label: 0x700E0 and 0x700E4
            // both give CTRL.
            labels.insert(0x700E0 + i, modifiers.at(i));
            labels.insert(0x700E4 + i, modifiers.at(i));
        }
        labels.insert(0x00012, u"FN"_s);
        return labels;
    }
}

QString KeyboardKeys::label(qint64 usage)
{
    // Built on the first call and kept for later ones.
    static const QHash<qint64, QString> knownKeyLabels = buildKnownKeyLabels();
    return knownKeyLabels.value(usage, u"Unknown"_s);
}
