/*
 * Builds a column of three tappable rows for adding a profile from a QR code, a file or a URL. The
 * first two rows call straight into the callbacks in `m_services`, and an unset callback makes the
 * tap do nothing. The URL row starts a coroutine that shows an input dialog, waits for its answer
 * and passes the text to `addFromUrl`. `urlError` serves both as the dialog's validator and as the
 * check run when its field loses focus.
 */
#include "views/profiles/AddProfileView.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "actions/UiHost.h"
#include "common/StringExt.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "theme/Icons.h"
#include "widgets/GuardedSlot.h"
#include "widgets/InputDialogs.h"
#include "widgets/ListItem.h"
#include "widgets/SettingRow.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Shows the check's verdict under the field when the field loses focus.
    class AddProfileFocusOutCheck final : public QObject
    {
    public:
        // The field becomes the parent, so the filter is destroyed with it and `m_field` needs no
        // null check.
        AddProfileFocusOutCheck(material::TextField *field, TextValidator check)
            : QObject(field)
            , m_field(field)
            , m_check(std::move(check))
        {
        }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // When the check passes, the empty string replaces any message left from an earlier
            // focus loss.
            if (event->type() == QEvent::FocusOut)
                m_field->setErrorText(m_check(m_field->text()).value_or(QString()));
            // The event is only observed; passing it to the base filter lets the input still
            // handle its own focus loss.
            return QObject::eventFilter(watched, event);
        }

    private:
        material::TextField *m_field;
        TextValidator m_check;
    };
}

AddProfileView::AddProfileView(AddProfileServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(u"addProfileView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    const auto row = [column](const QString &name, material::Icon icon, const QString &title, const QString &subtitle,
                         std::function<void()> onTap) {
        column->addWidget(settingRow(title, subtitle, {}, name, settingRowIcon(icon), std::move(onTap)));
    };
    // The rows hold a weak pointer, so a tap handler that runs after the view is gone does
    // nothing.
    const QPointer<AddProfileView> self(this);
    row(u"addProfileQrCodeItem"_s, material::Icon::qrCode, texts.qrcode(), texts.qrcodeDesc(), [self] {
        if (self && self->m_services.addFromQrCode)
            self->m_services.addFromQrCode();
    });
    row(u"addProfileFileItem"_s, material::Icon::fileUpload, texts.file(), texts.fileDesc(), [self] {
        if (self && self->m_services.addFromFile)
            self->m_services.addFromFile();
    });
    row(u"addProfileUrlItem"_s, material::Icon::link, texts.url(), texts.urlDesc(),
        guardedSlot(this, &AddProfileView::askForUrl));
    column->addStretch(1);
}

AddProfileView::~AddProfileView() = default;

// Empty text is tested first so that it gets its own message instead of the one for a malformed
// URL.
std::optional<QString> AddProfileView::urlError(const QString &text)
{
    const AppLocalizations texts = AppLocalizations::current();
    if (text.isEmpty())
        return texts.emptyTip(QString()).trimmed();
    if (!StringExtension::isUrl(text))
        return texts.urlTip(QString()).trimmed();
    return std::nullopt;
}

QCoro::Task<> AddProfileView::askForUrl()
{
    GlobalState *global = m_services.global;
    if (!global)
        co_return;
    const QPointer<AddProfileView> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    InputDialog::Props props;
    props.title = texts.importFromURL();
    props.labelText = texts.url();
    props.validator = &AddProfileView::urlError;
    // Checked when the field loses focus and on submit, not at every keystroke.
    props.validateOnInteraction = false;
    auto asking = global->ui().showCommonDialog(
        [props](QWidget *parent) -> QWidget * {
            auto *dialog = new InputDialog(props, parent);
            dialog->setObjectName(u"addProfileUrlDialog"_s);
            material::TextField *field = dialog->field();
            // The filter goes on the inner input, whose focus events it needs, while the error
            // text is set on the surrounding field.
            field->input()->installEventFilter(new AddProfileFocusOutCheck(field, props.validator));
            return dialog;
        },
        true);
    const QVariant answer = co_await std::move(asking);
    // The view may have been destroyed while the coroutine was suspended, so `self` is tested
    // before `m_services` is touched again. An invalid answer ends the flow without calling
    // `addFromUrl`.
    if (!self || !answer.isValid() || !answer.canConvert<QString>())
        co_return;
    if (self->m_services.addFromUrl)
        self->m_services.addFromUrl(answer.toString());
}
