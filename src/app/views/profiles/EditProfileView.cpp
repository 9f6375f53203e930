/*
 * Runs the form of one profile's edit sheet: it fills the fields from the profile handed in,
 * gathers replacement content from the editor or a file picker, and stores the result on save. New
 * content waits in m_pending until save() hands it to saveFile; meanwhile requestClose() and
 * eventFilter() hold the sheet back with a question. m_profile keeps the values the sheet opened
 * with, so save() can tell whether the URL changed. The coroutines can outlive the widget, so they
 * check a QPointer to it after a wait before touching members.
 */
#include "views/profiles/EditProfileView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCoroTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "common/Clock.h"
#include "common/StringExt.h"
#include "controls/Button.h"
#include "controls/Switch.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "overlays/Overlay.h"
#include "overlays/OverlaySurface.h"
#include "views/pages/EditorPage.h"
#include "views/pages/RunReporting.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/AskingPopScope.h"
#include "widgets/CommonChip.h"
#include "widgets/GuardedSlot.h"
#include "widgets/Scopes.h"
#include "widgets/ScrollAreas.h"
#include "widgets/ScrollColumn.h"

using namespace Qt::StringLiterals;

namespace
{
    // Whole minutes, rounded toward zero: 90 seconds gives "1". save() reads the field back as
    // minutes, so the seconds are lost once a profile is saved with automatic update on.
    QString minutesText(std::chrono::microseconds duration)
    {
        return QString::number(std::chrono::duration_cast<std::chrono::minutes>(duration).count());
    }

    /// Stores the record and downloads from its new URL after the pause,
    /// once the sheet has gone; a failure is reported through the global state.
    QCoro::Task<> updateLater(EditProfileServices services, Profile profile)
    {
        auto waiting = QCoro::sleepFor(services.urlChangeDelay);
        co_await std::move(waiting);
        if (!services.updateProfile)
            co_return;
        auto update = services.updateProfile;
        auto running = runReporting<bool>(
            services.global,
            [update, profile]() -> QCoro::Task<tl::expected<bool, QString>> {
                auto updating = update(profile);
                const tl::expected<void, QString> result = co_await std::move(updating);
                if (!result)
                    co_return tl::make_unexpected(result.error());
                co_return true;
            },
            GlobalState::RunOptions { {}, {}, false, {} });
        co_await std::move(running);
    }

    // Without a global state the answer is absent, and the callers read that as a no: save() then
    // keeps automatic update on, and requestClose() drops the pending content and closes.
    QCoro::Task<std::optional<bool>> ask(GlobalState *global, QString title, QString message)
    {
        if (!global)
            co_return std::nullopt;
        const AppLocalizations texts = AppLocalizations::current();
        auto asking = global->ui().showMessage(std::move(title), std::move(message), texts.confirm(), true);
        const std::optional<bool> answer = co_await std::move(asking);
        co_return answer;
    }
}

// build() has to run first, as it creates the m_list that rebuildFileRow() inserts into.
// editFile() and uploadFile() refresh m_fileInfo only when it was set here, so a profile without a
// file on disk keeps no file row.
EditProfileView::EditProfileView(Profile profile, EditProfileServices services, QWidget *parent)
    : QWidget(parent)
    , m_profile(std::move(profile))
    , m_services(std::move(services))
{
    setObjectName(u"editProfileView"_s);
    build();
    // The file's size and age, when it exists.
    if (m_services.existingFile) {
        if (const std::optional<QString> path = m_services.existingFile(m_profile)) {
            const QFileInfo info(*path);
            if (info.exists()) {
                m_fileInfo = FileInfo { info.size(), info.lastModified() };
                rebuildFileRow();
            }
        }
    }
}

// Runs however the sheet went, saved or not. An editor still open is popped first, since it would
// otherwise outlive the sheet it belongs to.
EditProfileView::~EditProfileView()
{
    if (m_editor)
        popRoute(m_editor);
    if (m_services.autoApplyProfile)
        m_services.autoApplyProfile();
}

// Called once, from the constructor. m_url, m_autoUpdate and m_interval are created together or
// not at all; a null one means a profile without a URL.
void EditProfileView::build()
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrollColumn list = scrollColumn(QMargins(16, 16, 16, 16 + 72), 24);
    m_list = list.column;

    m_name = new material::TextField;
    m_name->setObjectName(u"editProfileNameTextField"_s);
    m_name->setLabel(texts.name());
    m_name->setText(m_profile.label);
    m_list->addWidget(m_name);

    // Decided by the profile handed in, not by the field's text.
    if (!m_profile.url.isEmpty()) {
        m_url = new material::TextField;
        m_url->setObjectName(u"editProfileUrlTextField"_s);
        m_url->setLabel(texts.url());
        m_url->setLineRange(1, 5);
        m_url->setText(m_profile.url);
        m_list->addWidget(m_url);
        connect(m_name, &material::TextField::submitted, m_url, [this] { m_url->setFocus(); });

        m_autoUpdateRow = new QWidget;
        auto *row = new QHBoxLayout(m_autoUpdateRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QLabel(texts.autoUpdate()), 1);
        m_autoUpdate = new material::Switch;
        m_autoUpdate->setObjectName(u"editProfileAutoUpdateSwitch"_s);
        m_autoUpdate->setChecked(m_profile.autoUpdate);
        row->addWidget(m_autoUpdate);
        m_list->addWidget(m_autoUpdateRow);

        m_interval = new material::TextField;
        m_interval->setObjectName(u"editProfileIntervalTextField"_s);
        m_interval->setLabel(texts.autoUpdateInterval());
        m_interval->setText(minutesText(m_profile.autoUpdateDuration));
        m_interval->setVisible(m_profile.autoUpdate);
        m_list->addWidget(m_interval);
        connect(m_autoUpdate, &QAbstractButton::toggled, this, [this](bool on) { m_interval->setVisible(on); });
    }
    // The stretch must stay the last item: rebuildFileRow() inserts the file row just before it.
    m_list->addStretch(1);

    outer->addWidget(askingPopScope(this, &EditProfileView::requestClose, list.scroll));

    auto *save = new material::Button(texts.save(), material::ButtonVariant::filled, this);
    save->setObjectName(u"editProfileSaveButton"_s);
    connect(save, &QAbstractButton::clicked, this, [this] { QCoro::connect(this->save(), this, [](bool) {}); });
    auto *fab = new QHBoxLayout;
    fab->setContentsMargins(16, 0, 16, 16);
    fab->addStretch(1);
    fab->addWidget(save);
    outer->addLayout(fab);
}

void EditProfileView::rebuildFileRow()
{
    const AppLocalizations texts = AppLocalizations::current();
    if (!m_fileRow) {
        m_fileRow = new QWidget;
        m_fileRow->setObjectName(u"editProfileFileRow"_s);
        auto *column = new QVBoxLayout(m_fileRow);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new QLabel(texts.profile()));
        m_fileDesc = new QLabel;
        m_fileDesc->setObjectName(u"editProfileFileDescLabel"_s);
        column->addWidget(m_fileDesc);
        auto *chips = new QHBoxLayout;
        chips->setSpacing(12);
        auto *edit = new CommonChip(texts.edit(), ChipType::action, guardedSlot(this, &EditProfileView::editFile));
        edit->setObjectName(u"editProfileEditChip"_s);
        auto *upload
            = new CommonChip(texts.upload(), ChipType::action, guardedSlot(this, &EditProfileView::uploadFile));
        upload->setObjectName(u"editProfileUploadChip"_s);
        chips->addWidget(edit);
        chips->addWidget(upload);
        chips->addStretch(1);
        column->addLayout(chips);
        // Index count() - 1 is the place before the closing stretch: with just a name field and
        // the stretch, count() is 2 and the row goes in at 1, between them.
        m_list->insertWidget(m_list->count() - 1, m_fileRow);
    }
    if (m_fileInfo)
        m_fileDesc->setText(m_services.clock ? m_fileInfo->getDesc(*m_services.clock) : m_fileInfo->getDesc());
    m_fileRow->setVisible(m_fileInfo.has_value());
}

// Checks each field even after one has failed, so all messages show at once. Setting an empty
// error text clears the message of an earlier try.
bool EditProfileView::validateForm()
{
    const AppLocalizations texts = AppLocalizations::current();
    bool valid = true;
    m_name->setErrorText(m_name->text().isEmpty() ? texts.profileNameNullValidationDesc() : QString());
    valid = valid && !m_name->hasError();
    if (m_url) {
        const QString url = m_url->text();
        QString error;
        if (url.isEmpty())
            error = texts.profileUrlNullValidationDesc();
        else if (!StringExtension::isUrl(url))
            error = texts.profileUrlInvalidValidationDesc();
        m_url->setErrorText(error);
        valid = valid && error.isEmpty();
    }
    // A hidden interval (automatic update off) is neither checked nor read.
    if (m_interval && m_autoUpdate->isChecked()) {
        const QString interval = m_interval->text();
        QString error;
        bool ok = false;
        // ok becomes false for text such as "abc" or "1.5", for a number beyond 64 bits and for an
        // empty field, which is why emptiness is tested before ok.
        interval.toLongLong(&ok);
        if (interval.isEmpty())
            error = texts.profileAutoUpdateIntervalNullValidationDesc();
        else if (!ok)
            error = texts.profileAutoUpdateIntervalInvalidValidationDesc();
        m_interval->setErrorText(error);
        valid = valid && error.isEmpty();
    }
    return valid;
}

// Stores in one of three ways: pending content goes to saveFile together with the profile, a
// changed URL without pending content starts a delayed download, and anything else goes to
// putProfile. While the view lives, a false result leaves the sheet open with its edits.
QCoro::Task<bool> EditProfileView::save()
{
    if (!validateForm())
        co_return false;
    const QPointer<EditProfileView> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    // Starting from a copy keeps the fields the form doesn't show, and the old interval when
    // automatic update is off.
    Profile next = m_profile;
    next.label = m_name->text();
    if (m_url) {
        next.url = m_url->text();
        next.autoUpdate = m_autoUpdate->isChecked();
        if (next.autoUpdate)
            next.autoUpdateDuration = std::chrono::minutes(m_interval->text().toLongLong());
    }
    const bool urlChanged = next.url != m_profile.url;

    if (m_pending) {
        if (!next.url.isEmpty() && next.autoUpdate) {
            // A yes turns automatic update off; a no or a dismissed question leaves it on, and
            // saving goes on either way.
            auto asking = ask(m_services.global, texts.tip(), texts.profileHasUpdate());
            const std::optional<bool> disable = co_await std::move(asking);
            // The sheet may have been destroyed during the wait; members must not be read before
            // this test.
            if (!self)
                co_return false;
            if (disable.value_or(false))
                next.autoUpdate = false;
        }
        if (!m_services.saveFile)
            co_return false;
        auto saving = m_services.saveFile(next, *m_pending);
        const tl::expected<Profile, QString> stored = co_await std::move(saving);
        if (!self)
            co_return false;
        if (!stored) {
            // The core's objection is shown; the sheet stays with the edits.
            if (m_services.global) {
                auto showing = m_services.global->ui().showMessage(texts.tip(), stored.error(), texts.confirm(), false);
                co_await std::move(showing);
            }
            co_return false;
        }
        if (!self)
            co_return false;
        if (m_services.putProfile)
            m_services.putProfile(*stored);
        m_pending.reset();
    } else if (urlChanged) {
        // Bound to the application, not to this view, which closeSheet() below takes away while
        // the pause still runs.
        QCoro::connect(updateLater(m_services, next), QCoreApplication::instance(), [] {});
    } else if (m_services.putProfile) {
        m_services.putProfile(next);
    }
    m_pending.reset();
    Q_EMIT saved();
    closeSheet();
    co_return true;
}

// Opens the editor and waits until its page is popped; a second tap meanwhile does nothing. Once a
// text has been accepted, the editor starts from m_editedText instead of the file.
QCoro::Task<> EditProfileView::editFile()
{
    if (m_editor)
        co_return;
    const QPointer<EditProfileView> self(this);
    if (!m_editedText && m_services.existingFile) {
        if (const std::optional<QString> path = m_services.existingFile(m_profile)) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly))
                m_editedText = QString::fromUtf8(file.readAll());
        }
    }
    EditorPage::Props props;
    props.title = m_profile.realLabel();
    props.content = m_editedText;
    props.languages = { EditorLanguage::yaml };
    props.onSave = [self](QWidget *page, const QString &, const QString &text) {
        if (self)
            QCoro::connect(self->runEditorSave(QPointer<QWidget>(page), text), self.data(), [] {});
    };
    // Returning true lets the page leave. With no text loaded, an empty editor counts as
    // unchanged. After a yes the result is false, because runEditorSave() pops the page itself, or
    // leaves it open when the text is rejected.
    props.onPop = [self](QWidget *page, QString, QString text) -> QCoro::Task<bool> {
        if (!self || text == self->m_editedText.value_or(QString()))
            co_return true;
        const AppLocalizations texts = AppLocalizations::current();
        auto asking = ask(self->m_services.global, self->m_profile.realLabel(), texts.hasCacheChange());
        const std::optional<bool> keep = co_await std::move(asking);
        if (!self)
            co_return true;
        if (keep.value_or(false)) {
            const QPointer<QWidget> guarded(page);
            if (guarded) {
                auto saving = self->runEditorSave(guarded, text);
                co_await std::move(saving);
            }
            co_return false;
        }
        co_return true;
    };
    EditorPage::Services services;
    services.global = m_services.global;
    auto *page = new EditorPage(std::move(props), std::move(services));
    m_editor = page;
    if (!m_services.pushEditor) {
        delete page;
        co_return;
    }
    auto pushing = m_services.pushEditor(this, page);
    const QVariant result = co_await std::move(pushing);
    if (!self)
        co_return;
    m_editor = nullptr;
    // A string result is an accepted text, popped by runEditorSave(); any other result means the
    // page was left without saving, and nothing becomes pending.
    if (!result.isValid() || result.typeId() != QMetaType::QString)
        co_return;
    m_editedText = result.toString();
    m_pending = m_editedText->toUtf8();
    if (m_fileInfo) {
        // The size is that of the UTF-8 bytes, not the number of characters: a text of just "é"
        // counts as 2.
        m_fileInfo
            = FileInfo { m_pending->size(), m_services.clock ? m_services.clock->now() : QDateTime::currentDateTime() };
        rebuildFileRow();
    }
}

// Has the text validated and then pops the page with it, which ends the wait in editFile().
// Without a validate callback the page stays open.
QCoro::Task<> EditProfileView::runEditorSave(QPointer<QWidget> page, QString text)
{
    const QPointer<EditProfileView> self(this);
    if (!m_services.validate)
        co_return;
    auto validate = m_services.validate;
    GlobalState::RunOptions options;
    options.silence = false;
    auto validating = runReporting<std::optional<QString>>(
        m_services.global, [validate, text] { return validate(text); }, std::move(options));
    const std::optional<std::optional<QString>> verdict = co_await std::move(validating);
    // Two levels of optional: an absent verdict means the check itself failed, while a present one
    // holding nothing, or an empty string, means the text is accepted.
    if (!self || !page || !verdict)
        co_return;
    if (*verdict && !(*verdict)->isEmpty()) {
        const AppLocalizations texts = AppLocalizations::current();
        if (m_services.global) {
            auto showing = m_services.global->ui().showMessage(texts.tip(), **verdict, texts.confirm(), true);
            co_await std::move(showing);
        }
        co_return;
    }
    popRoute(page, QVariant(text));
}

// Puts the picked bytes in m_pending, in place of any earlier edit. They are not validated here;
// an objection comes from saveFile during save().
QCoro::Task<> EditProfileView::uploadFile()
{
    if (!m_services.pickFile)
        co_return;
    const QPointer<EditProfileView> self(this);
    auto pick = m_services.pickFile;
    auto picking = runReporting<std::optional<QByteArray>>(m_services.global, [pick] { return pick(); });
    const std::optional<std::optional<QByteArray>> picked = co_await std::move(picking);
    if (!self || !picked || !*picked || (*picked)->isEmpty())
        co_return;
    m_pending = **picked;
    if (m_fileInfo) {
        m_fileInfo
            = FileInfo { m_pending->size(), m_services.clock ? m_services.clock->now() : QDateTime::currentDateTime() };
        rebuildFileRow();
    }
}

// False means that the sheet stays for now or that this method closes it itself, true that the
// caller may go on. Only pending file content raises the question; changed fields alone do not.
QCoro::Task<bool> EditProfileView::requestClose()
{
    // closeSheet() has begun the pop, so it must pass unasked.
    if (m_closing)
        co_return true;
    if (!m_pending)
        co_return true;
    // A question is already open; a second attempt to leave is refused instead of stacking
    // another.
    if (m_asking)
        co_return false;
    const QPointer<EditProfileView> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    m_asking = true;
    auto asking = ask(m_services.global, texts.tip(), texts.fileIsUpdate());
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self)
        co_return true;
    m_asking = false;
    if (answer.value_or(false)) {
        // Save closes the sheet when it succeeds.
        auto saving = save();
        co_await std::move(saving);
        // When save() fails the sheet has to stay, and when it succeeds the sheet has already been
        // closed.
        co_return false;
    }
    m_pending.reset();
    closeSheet();
    co_return false;
}

void EditProfileView::closeSheet()
{
    // Set before the pop so that requestClose() and eventFilter() let it through.
    m_closing = true;
    popRoute(this);
}

void EditProfileView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    guardSheet();
    // The sheet's header is built once it is shown: look again after that.
    QTimer::singleShot(0, this, &EditProfileView::guardSheet);
}

void EditProfileView::guardSheet()
{
    // A side sheet closes on a tap outside, Escape or its close button:
    // each first goes through the leave question.
    if (!m_guardedOverlay) {
        if (auto *overlay = nearestAncestor<material::Overlay>(this)) {
            m_guardedOverlay = overlay;
            overlay->installEventFilter(this);
        }
    }
    if (!m_guardedClose) {
        if (auto *scaffold = nearestAncestor<AdaptiveSheetScaffold>(this)) {
            if (auto *close = scaffold->findChild<QWidget *>(u"sheetCloseButton"_s)) {
                m_guardedClose = close;
                close->installEventFilter(this);
            }
        }
    }
}

// Returning true swallows the event. Without pending content, or once closing has begun, events
// pass to the base class.
bool EditProfileView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_closing || !m_pending)
        return QWidget::eventFilter(watched, event);
    bool leave = false;
    if (watched == m_guardedOverlay) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *overlay = static_cast<material::Overlay *>(m_guardedOverlay.data());
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // With a surface covering x 600 to 999, a press at x 200 asks to leave, and one at x
            // 700 within its height is passed on.
            leave = !overlay->surface()->geometry().contains(mouse->position().toPoint());
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            leave = key == Qt::Key_Escape || key == Qt::Key_Back;
        }
    } else if (watched == m_guardedClose) {
        leave = event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress;
        // The press is swallowed too, or the button would start a click of its own; the question
        // waits for the release.
        if (leave && event->type() == QEvent::MouseButtonPress)
            return true;
    }
    if (!leave)
        return QWidget::eventFilter(watched, event);
    // The result can be ignored: with content pending, requestClose() closes the sheet itself when
    // the answer allows it.
    QCoro::connect(requestClose(), this, [](bool) {});
    return true;
}
