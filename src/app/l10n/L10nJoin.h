#pragma once

#include <QString>
#include <QStringList>

/// Joins the sentence pieces of one message the way the current language
/// does: Chinese, Japanese and Korean put nothing between pieces, except
/// that Chinese adds the full stop a sentence ending in a Chinese character
/// lacks before a piece that starts with a letter; other languages put one
/// space unless white space is already there. Empty pieces are skipped;
/// nothing is trimmed.
QString l10nJoin(const QStringList &pieces);
