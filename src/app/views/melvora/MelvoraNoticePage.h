#pragma once

#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

#include "melvora/MelvoraSupportModels.h"
#include "views/melvora/MelvoraLoadedPage.h"

class QVBoxLayout;
struct MelvoraServiceKit;

namespace material
{
    class IconButton;
}

/// A notice's plain-text body: at most `maxLines` lines as they wrap at the
/// widget's width, the last cut with an ellipsis when more follow; all of it
/// without a limit.
class MelvoraNoticeBody final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraNoticeBody)

public:
    MelvoraNoticeBody(const QString &text, std::optional<int> maxLines, QWidget *parent = nullptr);

    [[nodiscard]] const QString &text() const { return m_text; }
    /// The lines drawn at the present width.
    [[nodiscard]] QStringList shownLines() const;
    /// Whether lines are left out at the present width.
    [[nodiscard]] bool isCut() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Lines
    {
        QStringList shown;
        bool cut = false;
    };
    [[nodiscard]] Lines lay(qreal width) const;
    [[nodiscard]] qreal lineHeight() const;

    QString m_text;
    std::optional<int> m_maxLines;
};

/// The service's announcements as plain text, newest as the service orders
/// them; opening the page marks them as seen.
class MelvoraNoticePage final : public MelvoraLoadedPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraNoticePage)

public:
    explicit MelvoraNoticePage(MelvoraServiceKit &kit, QWidget *parent = nullptr);
    ~MelvoraNoticePage() override;

    /// Reads the notices again; only the newest of overlapping loads is shown.
    QCoro::Task<> load() override;
    /// Shows the whole body of a long notice, or folds it again.
    void toggleExpanded(qint64 id);

    [[nodiscard]] const QList<MelvoraNotice> &notices() const { return m_notices; }
    [[nodiscard]] bool isExpanded(qint64 id) const { return m_expanded.contains(id); }

private:
    void render() override;
    QWidget *noticeCard(const MelvoraNotice &notice, QWidget *parent);

    QList<MelvoraNotice> m_notices;
    QSet<qint64> m_expanded;
};
