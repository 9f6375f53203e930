/*
 * Converts YAML text to ordered JSON by walking the node tree that yaml-cpp builds. parse loads
 * the text and calls convert, which recurses through sequences itself, hands mappings to mapping
 * and leaves to scalar. One Budget is shared by the whole walk, and the depth grows by one per
 * nesting level. Passing either limit throws a YAML::Exception, which parse turns into an error
 * result like any syntax error.
 */
#include "YamlJson.h"

#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <limits>

namespace YamlJson
{
    namespace
    {
        constexpr int kMaxYamlDepth = 256;
        // Aliases can expand a small text into a huge tree; stop well before that.
        constexpr std::size_t kMaxNodes = 4'000'000;

        // Counts nodes as they are converted, not as they are written, so an aliased node costs
        // again at each place that refers to it. Seven nested levels of ten aliases each would
        // mean ten million leaves, and the walk stops at four million.
        struct Budget
        {
            std::size_t nodes = 0;
        };

        // Types a plain scalar by trying the patterns in order; the first match decides, and text
        // that matches none stays a string. yaml-cpp gives plain scalars the tag "?", which is how
        // they are told from quoted ones.
        Json scalar(const YAML::Node &node)
        {
            const std::string &text = node.Scalar();
            // Quoted or explicitly tagged scalars keep their text.
            if (node.Tag() != "?")
                return Json(text);

            // The patterns are anchored at both ends, so "nullable" stays text, and so does "yes",
            // which is not among the accepted booleans. Being static, they are built on the first
            // call only.
            static const QRegularExpression nullPattern(QStringLiteral("^(~|null|Null|NULL|)$"));
            static const QRegularExpression truePattern(QStringLiteral("^(true|True|TRUE)$"));
            static const QRegularExpression falsePattern(QStringLiteral("^(false|False|FALSE)$"));
            static const QRegularExpression intPattern(QStringLiteral("^[-+]?[0-9]+$"));
            static const QRegularExpression hexPattern(QStringLiteral("^0x[0-9a-fA-F]+$"));
            static const QRegularExpression octPattern(QStringLiteral("^0o[0-7]+$"));
            static const QRegularExpression floatPattern(
                QStringLiteral("^[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?$"));
            static const QRegularExpression infPattern(QStringLiteral("^[-+]?\\.(inf|Inf|INF)$"));
            static const QRegularExpression nanPattern(QStringLiteral("^\\.(nan|NaN|NAN)$"));

            const QString q = QString::fromStdString(text);
            if (nullPattern.match(q).hasMatch())
                return Json();
            if (truePattern.match(q).hasMatch())
                return Json(true);
            if (falsePattern.match(q).hasMatch())
                return Json(false);
            bool ok = false;
            if (intPattern.match(q).hasMatch()) {
                // Signed is tried first, then unsigned for values above the signed range:
                // 18446744073709551615 still fits, one more does not and stays text instead of
                // losing digits. The base is 10, so "010" is 10.
                const qlonglong value = q.toLongLong(&ok);
                if (ok)
                    return Json(static_cast<std::int64_t>(value));
                const qulonglong unsignedValue = q.toULongLong(&ok);
                if (ok)
                    return Json(static_cast<std::uint64_t>(unsignedValue));
                return Json(text);
            }
            if (hexPattern.match(q).hasMatch()) {
                // The prefix is cut off before conversion: "0x1F" gives 31, and "0o17" below gives
                // 15. Only the signed range is tried here, so sixteen F digits remain text.
                const qlonglong value = q.mid(2).toLongLong(&ok, 16);
                return ok ? Json(static_cast<std::int64_t>(value)) : Json(text);
            }
            if (octPattern.match(q).hasMatch()) {
                const qlonglong value = q.mid(2).toLongLong(&ok, 8);
                return ok ? Json(static_cast<std::int64_t>(value)) : Json(text);
            }
            // Whole numbers matched intPattern and have returned by now, so 5 never turns into
            // 5.0, while "1e3" becomes 1000.0. A value beyond the range of double, such as
            // "1e999", stays text.
            if (floatPattern.match(q).hasMatch()) {
                const double value = q.toDouble(&ok);
                return ok ? Json(value) : Json(text);
            }
            // JSON has no infinities or NaN; keep their text.
            if (infPattern.match(q).hasMatch() || nanPattern.match(q).hasMatch())
                return Json(text);
            return Json(text);
        }

        Json convert(const YAML::Node &node, int depth, Budget &budget);

        // Adds only the keys the target lacks, so the first source to supply a key wins: merging
        // {a: 1} and then {a: 2, b: 3} gives a = 1, b = 3. A source that is not a mapping is
        // ignored.
        void mergeInto(Json &target, const Json &source)
        {
            if (!source.is_object())
                return;
            for (const auto &[key, value] : source.items()) {
                if (!target.contains(key))
                    target[key] = value;
            }
        }

        Json mapping(const YAML::Node &node, int depth, Budget &budget)
        {
            Json out = Json::object();
            // Explicit keys win over merged ones wherever they appear.
            Json merged = Json::object();
            bool hasMerge = false;
            for (const auto &entry : node) {
                // JSON keys are strings, so a scalar key keeps its text (1 becomes "1") and a
                // sequence or mapping used as a key is written out as YAML.
                const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : YAML::Dump(entry.first);
                // Only a plain << merges; a quoted one has another tag and is stored as an
                // ordinary key.
                if (key == "<<" && entry.first.Tag() == "?") {
                    hasMerge = true;
                    const Json source = convert(entry.second, depth + 1, budget);
                    if (source.is_array()) {
                        for (const Json &item : source)
                            mergeInto(merged, item);
                    } else {
                        mergeInto(merged, source);
                    }
                    continue;
                }
                // A repeated key overwrites the earlier value but keeps its first position.
                out[key] = convert(entry.second, depth + 1, budget);
            }
            // Merged keys are added after the loop, once all explicit keys are known, and so come
            // last in the order. An explicit key set to null still blocks the merged value.
            if (hasMerge) {
                for (const auto &[key, value] : merged.items()) {
                    if (!out.contains(key))
                        out[key] = value;
                }
            }
            return out;
        }

        Json convert(const YAML::Node &node, int depth, Budget &budget)
        {
            // The root has depth 0, so 256 levels below it are accepted. The check comes before
            // any recursion and bounds the use of the call stack.
            if (depth > kMaxYamlDepth)
                throw YAML::Exception(YAML::Mark::null_mark(), "document is nested too deeply");
            if (++budget.nodes > kMaxNodes)
                throw YAML::Exception(YAML::Mark::null_mark(), "document expands to too many nodes");
            switch (node.Type()) {
            case YAML::NodeType::Undefined:
            case YAML::NodeType::Null:
                return Json();
            case YAML::NodeType::Scalar:
                return scalar(node);
            case YAML::NodeType::Sequence: {
                Json out = Json::array();
                for (const auto &item : node)
                    out.push_back(convert(item, depth + 1, budget));
                return out;
            }
            case YAML::NodeType::Map:
                return mapping(node, depth, budget);
            }
            return Json();
        }
    }

    tl::expected<Json, QString> parse(const QByteArray &text)
    {
        try {
            const YAML::Node root = YAML::Load(text.toStdString());
            Budget budget;
            return convert(root, 0, budget);
        } catch (const YAML::Exception &error) {
            return tl::unexpected(QString::fromStdString(error.what()));
        } catch (const std::exception &error) {
            // Catches failures that are not YAML errors, such as running out of memory, so they
            // also reach the caller as an error result.
            return tl::unexpected(QString::fromStdString(error.what()));
        }
    }
}
