/*
 * Produces the text of an exported log and gets it onto disk. The snapshot is read from the state
 * container before the first wait, so it describes the moment the export began; the encoded
 * entries follow it, and the joined text passes through redaction before any file is written. A
 * temporary file is then offered to the picker, and the downloads folder serves as the fallback. A
 * failing part of the snapshot is skipped so that it cannot stop the export.
 */
#include "providers/LogExport.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>

#include <functional>

#include "common/Clock.h"
#include "common/FileExt.h"
#include "common/SecretRedaction.h"
#include "common/Utils.h"
#include "models/LogText.h"
#include "pickers/Picker.h"
#include "platform/AppPath.h"
#include "providers/ConnectionState.h"
#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"

namespace
{
    /// Appends what `line` gives; a failing read leaves only that part out.
    void snapshotLine(QString &text, const std::function<QString()> &line)
    {
        try {
            const QString value = line();
            // Null means "leave the line out"; an empty but non-null string would still add a bare
            // line feed.
            if (!value.isNull())
                text += value + QLatin1Char('\n');
        } catch (const std::exception &) {
        }
    }

    QString snapshotFlag(bool flag)
    {
        return flag ? QStringLiteral("true") : QStringLiteral("false");
    }

    QString snapshotDelayText(const std::optional<qint64> &delay)
    {
        // No measurement reads as untested and a negative one as timed out, so -1 gives 超时 while 0
        // gives 0ms.
        if (!delay)
            return QStringLiteral("未测");
        if (*delay < 0)
            return QStringLiteral("超时");
        return QString::number(*delay) + QStringLiteral("ms");
    }

    QString snapshotProfileLine(StateContainer &state)
    {
        const std::optional<Profile> profile = state.read(currentProfileProvider);
        QString name = QStringLiteral("-");
        QString source = QStringLiteral("-");
        QString updated = QStringLiteral("-");
        if (profile) {
            name = profile->label.isEmpty() ? profile->id.toString() : profile->label;
            // Only the host is printed, which keeps the path and query of the subscription URL out
            // of the log. A URL without a host leaves the dash.
            const QString host = QUrl(profile->url).host();
            if (!host.isEmpty())
                source = host;
            if (profile->lastUpdateDate)
                updated = profile->lastUpdateDate->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        }
        const QString dot = QStringLiteral(" \u00b7 ");
        return QStringLiteral("订阅 Profile: ") + name + dot + QStringLiteral("来源 ") + source + dot
            + QStringLiteral("上次更新 ") + updated;
    }

    void snapshotSelections(QString &text, StateContainer &state)
    {
        const Shared<TextMap> selected = state.read(selectedMapProvider);
        if (selected->isEmpty())
            return;
        // The section grows in its own string and joins the text only at the end, so an exception
        // on the way leaves no half-written section behind.
        QString block = QStringLiteral("节点选择 Selected(组 -> 选择 => 实际节点 · 最近延迟):\n");
        const DelayMap delays = state.read(delayDataSourceProvider);
        for (auto it = selected->begin(); it != selected->end(); ++it) {
            const QString &group = it->first;
            const QString &choice = it->second;
            QString actual = choice;
            // Caught per group: if the actual node cannot be resolved, the row falls back to the
            // choice itself and the other groups are unaffected.
            try {
                const QString reached = state.read(realSelectedProxyStateProvider(group)).proxyName;
                if (!reached.isEmpty())
                    actual = reached;
            } catch (const std::exception &) {
            }
            std::optional<qint64> delay;
            // Stops at the first inner map that has a delay for the node. If the first has none
            // and the second has 120, the row shows 120ms; a negative delay counts as found too.
            for (auto url = delays->begin(); url != delays->end() && !delay; ++url)
                delay = url.value()->value(actual);
            block += QStringLiteral("  ") + group + QStringLiteral(" -> ") + choice;
            // The arrow appears only when the choice leads elsewhere: group Proxy with choice Auto
            // reaching Node1 at 85 gives "Proxy -> Auto => Node1 · 85ms".
            if (actual != choice)
                block += QStringLiteral(" => ") + actual;
            block += QStringLiteral(" \u00b7 ") + snapshotDelayText(delay) + QLatin1Char('\n');
        }
        text += block;
    }

    bool exportWrite(const QString &path, const QString &text)
    {
        // The result of mkpath is not checked here; the write's own result is what the caller
        // gets.
        QDir().mkpath(QFileInfo(path).absolutePath());
        return FileExt::writePrivate(path, text.toUtf8()).has_value();
    }
}

QString buildLogSnapshot(StateContainer &state)
{
    const StateServices &services = state.services();
    QString text = QStringLiteral("==== 环境快照 / Snapshot ====\n");
    snapshotLine(text, [&]() -> QString {
        // The null string drops the whole line, so no label is printed without a version.
        return services.appVersion.isEmpty() ? QString() : QStringLiteral("版本 Version: ") + services.appVersion;
    });
    snapshotLine(text, [&]() -> QString {
        return QStringLiteral("系统 OS: ") + services.osPlatform + QLatin1Char(' ') + services.osVersion;
    });
    snapshotLine(
        text, [&]() -> QString { return QStringLiteral("TUN: ") + snapshotFlag(state.read(realTunEnableProvider)); });
    snapshotLine(text,
        [&]() -> QString { return QStringLiteral("已连接 Connected: ") + snapshotFlag(state.read(isStartProvider)); });
    snapshotLine(text, [&]() -> QString {
        return QStringLiteral("分流模式 Mode: ") + enumName(state.read(patchClashConfigProvider).mode);
    });
    snapshotLine(text, [&]() -> QString { return snapshotProfileLine(state); });
    // Needs its own try because the selections append to the text themselves instead of going
    // through snapshotLine.
    try {
        snapshotSelections(text, state);
    } catch (const std::exception &) {
    }
    text += QString(29, QLatin1Char('=')) + QLatin1Char('\n');
    return text;
}

QCoro::Task<std::optional<QString>> Logs::exportLogs()
{
    StateContainer &state = ref().container();
    const StateServices &services = state.services();
    AppPath *paths = services.paths;
    Picker *picker = services.picker;
    Clock &clock = services.clock ? *services.clock : Clock::system();
    const QString snapshot = buildLogSnapshot(state);
    // Entries added while the export runs are not in the file.
    auto encode = LogText::encodeLogsTask(value().toList());
    const QString entries = co_await std::move(encode);
    // Redaction runs on the joined text, so snapshot and entries are both covered, in the
    // temporary file as well as in the fallback.
    const QString text = redactSecrets(snapshot + QLatin1Char('\n') + entries);
    const QString fileName = Utils::logFile(clock);
    if (!paths)
        co_return std::nullopt;

    std::optional<QString> chosen;
    const QString temporary = paths->tempFilePath();
    // With no picker, or if the temporary file cannot be written, the dialog is skipped and the
    // fallback below takes over.
    if (picker && exportWrite(temporary, text)) {
        auto save = picker->saveFileWithPath(fileName, temporary);
        const auto saved = co_await std::move(save);
        // Two layers: the outer one tells whether the save worked, the inner one whether it
        // yielded a path.
        if (saved && *saved)
            chosen = **saved;
        QFile::remove(temporary);
    }
    if (chosen)
        co_return chosen;
    // Cancelled or failed: the downloads folder gets the file anyway.
    const QString fallback = paths->downloadDirPath() + QLatin1Char('/') + fileName;
    // The returned path names the file that was written; an empty result means no destination
    // worked.
    if (exportWrite(fallback, text))
        co_return fallback;
    co_return std::nullopt;
}
