/*
 * Shows the stored custom nodes and lets the user add or delete them. Adding parses the pasted
 * text, merges the result by name into a copy of the list and saves that copy; deleting saves a
 * filtered copy. `m_nodes` takes over the copy only after the write succeeded, then the list is
 * drawn again, the profile is applied and a message goes out. Loading and saving are coroutines
 * that may outlive the page, so after each wait they check a `QPointer` before touching members.
 */
#include "views/detection/MelvoraCustomNodesView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>

#include <string>
#include <unordered_map>
#include <utility>

#include "actions/GlobalState.h"
#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/IconButton.h"
#include "controls/TextField.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "views/detection/DetectionLayouts.h"
#include "widgets/CommonScaffold.h"
#include "widgets/EmojiText.h"
#include "widgets/LayoutClear.h"

using namespace Qt::StringLiterals;

namespace
{
    // A node whose name is absent or not a string counts as having the empty name, so all such
    // nodes share one key when merging or deleting.
    std::string customNodeName(const MelvoraNode &node)
    {
        const auto found = node.find("name");
        return found != node.end() && found->is_string() ? found->get<std::string>() : std::string();
    }

    // A string is shown without JSON quotes and other values as their JSON text, so the port 443
    // and the port "443" read the same. An absent or null key gives an empty text.
    QString customNodeText(const MelvoraNode &node, const char *key)
    {
        const auto found = node.find(key);
        if (found == node.end() || found->is_null())
            return {};
        return QString::fromStdString(found->is_string() ? found->get<std::string>() : found->dump());
    }

    /// "type · server:port"; without a port, "type · server".
    QString customNodeSubtitle(const MelvoraNode &node)
    {
        QString text = customNodeText(node, "type") + u" · "_s + customNodeText(node, "server");
        const QString port = customNodeText(node, "port");
        if (!port.isEmpty())
            text += u':' + port;
        return text;
    }

    QString customNodesRefusalText(const AppLocalizations &texts, const MelvoraNodeRefusal &refusal)
    {
        // The size and depth limits come from the constants of `MelvoraCustomNodes`, so the
        // message names the limits defined there. The return after the switch covers a value
        // outside the listed cases.
        switch (refusal.problem) {
        case MelvoraNodeProblem::tooDeep:
            return texts.mvCustomNodesTooDeep(MelvoraCustomNodes::maxNodeDepth);
        case MelvoraNodeProblem::tooLarge:
            return texts.mvCustomNodesTooLarge(MelvoraCustomNodes::maxNodeKilobytes);
        case MelvoraNodeProblem::badPort:
            return texts.mvCustomNodesBadPort(refusal.detail);
        case MelvoraNodeProblem::badServer:
            return texts.mvCustomNodesBadServer();
        case MelvoraNodeProblem::badType:
            return texts.mvCustomNodesBadType();
        case MelvoraNodeProblem::ssPlugin:
            return texts.mvCustomNodesSsPlugin(refusal.detail);
        }
        return {};
    }

    /// Why the items of the last add were refused: each reason once, on a
    /// line of its own, at most four.
    QString customNodesRefusalLines(const AppLocalizations &texts, const std::vector<MelvoraNodeRefusal> &refusals)
    {
        constexpr qsizetype shown = 4;
        QStringList reasons;
        for (const MelvoraNodeRefusal &refusal : refusals) {
            // Duplicates are found by the finished text, so one problem with two different details
            // counts as two reasons.
            const QString reason = customNodesRefusalText(texts, refusal);
            if (reasons.contains(reason))
                continue;
            // Reached by a fifth distinct reason: it is not listed, but the fourth line gets the
            // ellipsis to show that more follow. Exactly four reasons stay without it.
            if (reasons.size() == shown) {
                reasons.last() += u" …"_s;
                break;
            }
            reasons << reason;
        }
        return reasons.join(u'\n');
    }

    material::TextLabel *customNodesLabel(const QString &text, material::TextStyle style, material::ColorRole role)
    {
        auto *label = new material::TextLabel(text, style);
        // Node fields and refusal details can carry pasted text; as plain text, any markup in them
        // is shown literally.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setColorRole(role);
        return label;
    }
}

MelvoraCustomNodesView::MelvoraCustomNodesView(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
{
    setObjectName(u"melvoraCustomNodesView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *scaffold = new CommonScaffold;
    scaffold->setObjectName(u"customNodesScaffold"_s);
    scaffold->setTitle(texts.mvCustomNodesTitle());

    QVBoxLayout *column = detectionPageColumn(this, scaffold, u"customNodes"_s);

    auto *note = customNodesLabel(
        texts.mvCustomNodesNote(), material::TextStyle::bodySmall, &material::ColorScheme::onSurfaceVariant);
    note->setObjectName(u"customNodesNote"_s);
    column->addWidget(note);
    column->addSpacing(12);

    m_input = new material::TextField(QString(), material::TextFieldVariant::outlined);
    m_input->setObjectName(u"customNodesInput"_s);
    m_input->setLineRange(3, 4);
    m_input->setPlaceholderText(texts.mvCustomNodesHint());
    column->addWidget(m_input);
    // Why pasted items were refused, under the text they came from.
    m_refusals = customNodesLabel(QString(), material::TextStyle::bodySmall, &material::ColorScheme::error);
    m_refusals->setObjectName(u"customNodesRefusals"_s);
    m_refusals->setContentsMargins(16, 6, 16, 0);
    m_refusals->hide();
    column->addWidget(m_refusals);
    column->addSpacing(12);

    m_addButton = new material::Button(texts.mvCustomNodesAdd(), material::ButtonVariant::filled);
    m_addButton->setObjectName(u"customNodesAddButton"_s);
    m_addButton->setLeadingIcon(material::Icon::add);
    // `add()` is a coroutine, so the click only starts it and returns at its first wait.
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { QCoro::connect(add(), this, [] {}); });
    column->addWidget(m_addButton, 0, Qt::AlignRight);
    column->addSpacing(16);

    m_list = new QWidget;
    m_list->setObjectName(u"customNodesList"_s);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    column->addWidget(m_list);
    column->addStretch(1);

    // Shows the empty state until the file is read. Both calls need `m_listLayout`, so they come
    // last.
    render();
    QCoro::connect(reload(), this, [] {});
}

MelvoraCustomNodesView::~MelvoraCustomNodesView() = default;

QString MelvoraCustomNodesView::inputText() const
{
    return m_input->text();
}

QString MelvoraCustomNodesView::refusalText() const
{
    // `isHidden` tells whether the label itself was hidden. `isVisible` would also be false while
    // the page is not on screen, and the text would be lost to the caller.
    return m_refusals->isHidden() ? QString() : m_refusals->text();
}

void MelvoraCustomNodesView::setInputText(const QString &text)
{
    m_input->setText(text);
}

// For a current list A, B and parsed nodes B2 (named B), C, C2 (named C), the result is A, B2, C2.
// If the current list already holds a name twice, `emplace` keeps the first place, and that one is
// replaced.
MelvoraNodes MelvoraCustomNodesView::mergedByName(const MelvoraNodes &current, const MelvoraNodes &parsed)
{
    MelvoraNodes merged = current;
    std::unordered_map<std::string, size_t> places;
    for (size_t i = 0; i < merged.size(); ++i)
        places.emplace(customNodeName(merged[i]), i);
    for (const MelvoraNode &node : parsed) {
        const std::string name = customNodeName(node);
        if (const auto found = places.find(name); found != places.end()) {
            merged[found->second] = node;
            continue;
        }
        // The size before the push is the index the new node is about to get, so a later node of
        // the same name finds it.
        places.emplace(name, merged.size());
        merged.push_back(node);
    }
    return merged;
}

QCoro::Task<> MelvoraCustomNodesView::reload()
{
    // The page can be closed while the file is read. The pointer then turns null, and the file
    // object is a local copy that does not depend on the page.
    const QPointer<MelvoraCustomNodesView> self(this);
    const MelvoraCustomNodesFile file = m_deps.file;
    auto loading = file.load();
    MelvoraNodes nodes = co_await std::move(loading);
    if (!self)
        co_return;
    // The list and the loaded flag are set before the signal, so a slot that asks `nodes()` or
    // `isLoaded()` sees the new state.
    m_nodes = std::move(nodes);
    m_loaded = true;
    render();
    Q_EMIT nodesChanged();
}

QCoro::Task<> MelvoraCustomNodesView::add()
{
    // There is no wait between this check and `setBusy(true)`, so a second click cannot slip in
    // between. The ignored call emits no `changeFinished`.
    if (m_busy)
        co_return;
    const AppLocalizations texts = AppLocalizations::current();
    const MelvoraNodeInput input = parseMelvoraNodeInput(m_input->text());
    const QString refusals = customNodesRefusalLines(texts, input.refusals);
    // Set on each add, also when nothing was refused, so reasons from an earlier attempt
    // disappear. Good nodes in the same text are still added.
    m_refusals->setText(refusals);
    m_refusals->setVisible(!refusals.isEmpty());
    if (input.nodes.empty()) {
        // An empty field reports one line not read.
        if (m_deps.notify)
            m_deps.notify(texts.mvCustomNodesFailed(input.unrecognised > 0 ? input.unrecognised : 1));
        // Nothing was saved and the busy state was not entered, so it only has to report the end.
        // The field keeps its text for correction.
        Q_EMIT changeFinished();
        co_return;
    }
    setBusy(true);
    const QPointer<MelvoraCustomNodesView> self(this);
    // A copy, because `apply` and `notify` are still needed after the wait even if the page and
    // its members are gone by then.
    const Dependencies deps = m_deps;
    MelvoraNodes merged = mergedByName(m_nodes, input.nodes);
    auto saving = deps.file.save(merged);
    const tl::expected<void, QString> saved = co_await std::move(saving);
    if (!saved) {
        // The list and the field stay as they were.
        if (self) {
            reportSaveFailure(saved.error());
            setBusy(false);
            Q_EMIT changeFinished();
        }
        co_return;
    }
    // A closed page skips the display, but the nodes are on disk, so the profile is applied and
    // the user told all the same.
    if (self) {
        m_input->setText(QString());
        m_nodes = std::move(merged);
        render();
        Q_EMIT nodesChanged();
    }
    if (deps.apply)
        deps.apply();
    // Counts the parsed nodes, including those that replaced a stored one.
    QString message = texts.mvCustomNodesAdded(static_cast<int>(input.nodes.size()));
    if (input.unrecognised > 0)
        message += u'\n' + texts.mvCustomNodesFailed(input.unrecognised);
    if (deps.notify)
        deps.notify(message);
    // Checked again because the signal and the callbacks above run other code, which may have
    // closed the page. Busy is cleared before the signal, so a slot can start the next add.
    if (self) {
        setBusy(false);
        Q_EMIT changeFinished();
    }
}

// The name is taken by value because it must not depend on the card whose button started this; the
// list is drawn anew before the coroutine ends.
QCoro::Task<> MelvoraCustomNodesView::remove(QString name)
{
    const std::string key = name.toStdString();
    MelvoraNodes kept;
    // Drops each node of that name, not just the first. The filtered list stays separate from
    // `m_nodes`, so a failed save leaves the shown list as it was.
    for (const MelvoraNode &node : m_nodes) {
        if (customNodeName(node) != key)
            kept.push_back(node);
    }
    const QPointer<MelvoraCustomNodesView> self(this);
    const Dependencies deps = m_deps;
    auto saving = deps.file.save(kept);
    const tl::expected<void, QString> saved = co_await std::move(saving);
    if (!saved) {
        if (self) {
            reportSaveFailure(saved.error());
            Q_EMIT changeFinished();
        }
        co_return;
    }
    if (self) {
        m_nodes = std::move(kept);
        render();
        Q_EMIT nodesChanged();
    }
    if (deps.apply)
        deps.apply();
    if (deps.notify)
        deps.notify(AppLocalizations::current().mvCustomNodesDeleted());
    if (self)
        Q_EMIT changeFinished();
}

void MelvoraCustomNodesView::setBusy(bool busy)
{
    // The flag stops direct calls of `add()`, and the disabled button shows the same state to the
    // user.
    m_busy = busy;
    m_addButton->setEnabled(!busy);
}

// Uses members, so callers must first check that the page still exists. The log gets the raw error
// and the user a friendlier text.
void MelvoraCustomNodesView::reportSaveFailure(const QString &error)
{
    // A failed write ends the change here instead of leaving the page.
    if (m_deps.warn)
        m_deps.warn(u"custom nodes save failed: "_s + error);
    if (m_deps.notify)
        m_deps.notify(GlobalState::friendlyMessage(error));
}

void MelvoraCustomNodesView::render()
{
    // Starts from a cleared layout, so it can run after any change to `m_nodes`. Cards follow the
    // order of the list, which is why a replaced node stays where it was.
    clearLayoutLater(m_listLayout);
    if (m_nodes.empty()) {
        auto *empty = customNodesLabel(AppLocalizations::current().mvCustomNodesEmpty(),
            material::TextStyle::bodyMedium, &material::ColorScheme::onSurfaceVariant);
        empty->setObjectName(u"customNodesEmpty"_s);
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 24, 0, 24);
        m_listLayout->addWidget(empty);
        return;
    }
    for (const MelvoraNode &node : m_nodes)
        m_listLayout->addWidget(nodeCard(node));
}

QWidget *MelvoraCustomNodesView::nodeCard(const MelvoraNode &node)
{
    const QString name = QString::fromStdString(customNodeName(node));
    auto *card = new material::Card(material::CardVariant::filled);
    card->setObjectName(u"customNodeCard"_s);
    card->setProperty("nodeName", name);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont titleFont = material::TypeScale::font(material::TextStyle::titleSmall);
    auto *title = new EmojiText(name, titleFont, 1);
    title->setObjectName(u"customNodeName"_s);
    title->setElided(true);
    texts->addWidget(title);
    auto *subtitle = customNodesLabel(
        customNodeSubtitle(node), material::TextStyle::bodySmall, &material::ColorScheme::onSurfaceVariant);
    subtitle->setObjectName(u"customNodeSubtitle"_s);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto *remove = new material::IconButton(material::Icon::deleteOutline);
    remove->setObjectName(u"customNodeDeleteButton"_s);
    remove->setToolTip(AppLocalizations::current().delete_());
    // Captures the name by value: `node` refers into `m_nodes`, which is replaced after a change,
    // while the button may be clicked much later.
    connect(remove, &QAbstractButton::clicked, this, [this, name] { QCoro::connect(this->remove(name), this, [] {}); });
    row->addWidget(remove, 0, Qt::AlignVCenter);
    return card;
}
