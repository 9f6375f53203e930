#include "views/profiles/PreviewProfileView.h"

#include <QTimer>

#include "views/pages/EditorPage.h"
#include "widgets/FillWith.h"

using namespace Qt::StringLiterals;

PreviewProfileView::PreviewProfileView(Profile profile, PreviewProfileServices services, QWidget *parent)
    : QWidget(parent)
    , m_profile(std::move(profile))
    , m_services(std::move(services))
    // No save callback: the editor is read-only, and shows its loading
    // indicator until the text is there.
    , m_editor(new EditorPage(
          EditorPage::Props {
              .title = m_profile.realLabel(),
              .content = std::nullopt,
              .languages = { EditorLanguage::yaml },
              .allowImport = false,
              .titleEditable = false,
              .onSave = {},
              .onPop = {},
          },
          EditorPage::Services { .global = m_services.global, .fetchText = {}, .pickFile = {}, .mobile = false }))
{
    setObjectName(u"previewProfileView"_s);
    fillWith(this, m_editor);
    // After the first frame, so the page shows before the build starts.
    QTimer::singleShot(0, this, [this] { QCoro::connect(load(), this, [] {}); });
}

PreviewProfileView::~PreviewProfileView() = default;

QCoro::Task<> PreviewProfileView::load()
{
    const QPointer<PreviewProfileView> self(this);
    QString text;
    if (m_services.buildConfig) {
        auto building = m_services.buildConfig(m_profile.id);
        text = co_await std::move(building);
    }
    if (!self)
        co_return;
    m_text = text;
    m_editor->setContent(text);
    emit textLoaded();
}
