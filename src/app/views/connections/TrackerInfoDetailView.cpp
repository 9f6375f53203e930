/*
 * Builds the scrollable details of one connection in the constructor, from a stored copy of the
 * record: a label and value row for each entry of detailEntries, then a row of chips for the proxy
 * chain. Nothing updates the view later, so it goes on showing the record it was opened with.
 * showTrackerInfoDetails wraps it in a sheet and hands that to the presenter.
 */
#include "views/connections/TrackerInfoDetailView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "l10n/AppLocalizations.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "views/connections/TrackerInfoTexts.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonChip.h"
#include "widgets/WrapLayout.h"

using namespace Qt::StringLiterals;

namespace
{
    QLabel *detailLabel(const QString &text, material::TextStyle style, QWidget *parent)
    {
        auto *label = new QLabel(parent);
        // Host, process and rule names come from the network: never markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setFont(material::TypeScale::font(style));
        return label;
    }

    // Callers cast row->layout() to QHBoxLayout without a check, so the layout installed here must
    // stay of that type.
    QWidget *detailRow(QWidget *parent, int spacing)
    {
        auto *row = new QWidget(parent);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(spacing);
        return row;
    }
}

TrackerInfoDetailView::TrackerInfoDetailView(TrackerInfo trackerInfo, QWidget *parent)
    : QScrollArea(parent)
    , m_trackerInfo(std::move(trackerInfo))
{
    setObjectName(u"trackerInfoDetailView"_s);
    setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which lets long values and the chips wrap.
    setWidgetResizable(true);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);

    const AppLocalizations texts = TrackerInfoTexts::texts();
    // The member is read here because the parameter was moved from in the initialiser list.
    for (const TrackerInfoTexts::Entry &entry : TrackerInfoTexts::detailEntries(m_trackerInfo, texts)) {
        QWidget *row = detailRow(content, 16);
        auto *layout = static_cast<QHBoxLayout *>(row->layout());
        QLabel *label = detailLabel(entry.label, material::TextStyle::bodyLarge, row);
        label->setObjectName(u"detailLabel"_s);
        QLabel *value = detailLabel(entry.value, material::TextStyle::bodyLarge, row);
        value->setObjectName(u"detailValue"_s);
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label, 0, Qt::AlignTop);
        // Only the value stretches: the label keeps its natural width and the value wraps in what
        // is left.
        layout->addWidget(value, 1);
        column->addWidget(row);
    }

    QWidget *chainsRow = detailRow(content, 20);
    chainsRow->setObjectName(u"proxyChainsRow"_s);
    auto *chainsLayout = static_cast<QHBoxLayout *>(chainsRow->layout());
    chainsLayout->addWidget(
        detailLabel(texts.proxyChains(), material::TextStyle::bodyLarge, chainsRow), 0, Qt::AlignTop);
    auto *chips = new QWidget(chainsRow);
    auto *wrap = new WrapLayout(chips, 8, 8);
    // The chips are for display, so their action is empty.
    for (const QString &chain : *m_trackerInfo.chains)
        wrap->addWidget(new CommonChip(
            chain, ChipType::action, [] {}, std::nullopt, chips));
    chainsLayout->addWidget(chips, 1);
    column->addWidget(chainsRow);
    // Takes up spare height, so that a short list of rows stays at the top.
    column->addStretch(1);
    setWidget(content);
}

void showTrackerInfoDetails(
    const AdaptivePresenter &presenter, QWidget *context, const TrackerInfo &info, const QString &title)
{
    // The builder may run after this function has returned, so it holds its own copies of info and
    // title.
    auto opening = presenter.showExtend(context, [info, title](QWidget *) -> QWidget * {
        AdaptiveSheetScaffold::Options options;
        options.title = title;
        return new AdaptiveSheetScaffold(new TrackerInfoDetailView(info), options);
    });
    QCoro::connect(std::move(opening), context, [](const QVariant &) {});
}
