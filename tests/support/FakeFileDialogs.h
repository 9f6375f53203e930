#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "pickers/IFileDialogs.h"

/// File dialogs for tests: each call records what it was opened with and
/// answers with the next queued answer (cancelled when none is queued).
class FakeFileDialogs final : public IFileDialogs
{
public:
    struct Call
    {
        enum class Kind
        {
            open,
            save,
            image,
        };

        Kind kind;
        QString directory;
        QString suggestedName;
    };

    /// The answer of the next dialog: a path, or nothing for "cancelled".
    void answerNext(std::optional<QString> path) { m_answers.append(std::move(path)); }

    [[nodiscard]] const QList<Call> &calls() const { return m_calls; }

    QCoro::Task<std::optional<QString>> openFile(QString directory) override
    {
        m_calls.append({ Call::Kind::open, directory, {} });
        co_return takeAnswer();
    }

    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QString directory) override
    {
        m_calls.append({ Call::Kind::save, directory, suggestedName });
        co_return takeAnswer();
    }

    QCoro::Task<std::optional<QString>> pickImage() override
    {
        m_calls.append({ Call::Kind::image, {}, {} });
        co_return takeAnswer();
    }

private:
    std::optional<QString> takeAnswer() { return m_answers.isEmpty() ? std::nullopt : m_answers.takeFirst(); }

    QList<std::optional<QString>> m_answers;
    QList<Call> m_calls;
};
