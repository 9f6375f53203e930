#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

#include "melvora/MelvoraCustomNodes.h"

class QLabel;
class QVBoxLayout;

namespace material
{
    class Button;
    class TextField;
    class TextLabel;
}

/// The user's own nodes: paste share links or JSON nodes, see what is
/// stored, delete a node. Every change is saved at once and the current
/// profile is applied again, which merges the nodes in developer mode.
class MelvoraCustomNodesView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraCustomNodesView)

public:
    struct Dependencies
    {
        MelvoraCustomNodesFile file;
        /// Applies the current profile again soon; nothing is awaited.
        std::function<void()> apply;
        /// The application-wide notifier.
        std::function<void(const QString &)> notify;
        /// Logs a warning.
        std::function<void(const QString &)> warn;
    };

    explicit MelvoraCustomNodesView(Dependencies dependencies, QWidget *parent = nullptr);
    ~MelvoraCustomNodesView() override;

    /// Reads the file and shows its nodes.
    QCoro::Task<> reload();
    /// Adds the nodes of the pasted text; does nothing while an add runs.
    QCoro::Task<> add();
    /// Deletes the node of that name.
    QCoro::Task<> remove(QString name);

    [[nodiscard]] const MelvoraNodes &nodes() const { return m_nodes; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] bool isLoaded() const { return m_loaded; }
    [[nodiscard]] QString inputText() const;
    /// Why items of the last add were refused; empty when none was.
    [[nodiscard]] QString refusalText() const;
    void setInputText(const QString &text);

    /// The list after merging `parsed` by name: a known name keeps its place,
    /// new names follow in input order, the later of two equal names wins.
    [[nodiscard]] static MelvoraNodes mergedByName(const MelvoraNodes &current, const MelvoraNodes &parsed);

Q_SIGNALS:
    /// The shown list changed (loaded, added or deleted).
    void nodesChanged();
    /// An add or a delete ended, also when it failed.
    void changeFinished();

private:
    void render();
    [[nodiscard]] QWidget *nodeCard(const MelvoraNode &node);
    void setBusy(bool busy);
    void reportSaveFailure(const QString &error);

    Dependencies m_deps;
    MelvoraNodes m_nodes;
    bool m_busy = false;
    bool m_loaded = false;
    material::TextField *m_input = nullptr;
    material::TextLabel *m_refusals = nullptr;
    material::Button *m_addButton = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
};
