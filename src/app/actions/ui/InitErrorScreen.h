#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;

/// The whole window when the client cannot start: the error and where it
/// came from, with a button that copies both. Its texts are fixed English:
/// the catalog and the settings may be what failed.
class InitErrorScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InitErrorScreen)

public:
    InitErrorScreen(QString error, QString stackTrace, QWidget *parent = nullptr);
    ~InitErrorScreen() override;

    /// What "Copy Details" puts on the clipboard.
    [[nodiscard]] QString details() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void copyDetails();
    void placeCopyButton();

    QString m_error;
    QString m_stackTrace;
    QPointer<QPushButton> m_copy;
};
