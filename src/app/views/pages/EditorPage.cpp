/*
 * Shows a text in a QScintilla editor with a title bar, a find panel, a floating selection menu
 * and text import, and hosts that page in an overlay route. The text and title in the page's props
 * are the baseline that edits are compared with to enable Save. Edits start short timers, after
 * which the Save state and the matches are worked out again. The find controller owns the query,
 * options and match positions, and the panel redraws itself from them on each change signal.
 * Leaving runs through one coroutine that can ask the owner first and then pops the route, which
 * lets pushEditorPage finish.
 */
#include "views/pages/EditorPage.h"

#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexeryaml.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "actions/GlobalState.h"
#include "common/NumExt.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/ProgressIndicator.h"
#include "l10n/AppLocalizations.h"
#include "models/PopupMenuItemData.h"
#include "overlays/OverlaySurface.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "views/pages/RunReporting.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonDialog.h"
#include "widgets/CommonPopup.h"
#include "widgets/InputDialogs.h"
#include "widgets/NextTurnOnce.h"
#include "widgets/UrlFieldError.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The editor's colours: Atom One Light, or Atom One Dark in dark mode.
    struct EditorPalette
    {
        QRgb text;
        QRgb paper;
        QRgb comment;
        QRgb keyword;
        QRgb string;
        QRgb number;
        QRgb attribute;
        QRgb literal;
        QRgb gutter;
        QRgb selection;
        QRgb caret;
    };

    // The values have no alpha byte. QColor built from a QRgb ignores alpha, so the colours are
    // still opaque.
    constexpr EditorPalette atomOneLight { 0x383A42, 0xFAFAFA, 0xA0A1A7, 0xA626A4, 0x50A14F, 0x986801, 0xE45649,
        0x0184BC, 0x9D9D9F, 0xE5E5E6, 0x526FFF };
    constexpr EditorPalette atomOneDark { 0xABB2BF, 0x282C34, 0x5C6370, 0xC678DD, 0x98C379, 0xD19A66, 0xE06C75,
        0x56B6C2, 0x636D83, 0x3E4451, 0x528BFF };

    const EditorPalette &editorPalette()
    {
        return material::Theme::instance().isDark() ? atomOneDark : atomOneLight;
    }

    // Picks a colour from words in the lexer's own style description, so one table serves all
    // three lexers. The first hit wins and the order matters: a description with both "comment"
    // and "keyword" gets the comment colour. Descriptions without a known word get the plain text
    // colour.
    QColor styleColour(const EditorPalette &palette, const QString &description)
    {
        const QString d = description.toLower();
        if (d.contains(u"comment"_s))
            return QColor(palette.comment);
        if (d.contains(u"keyword"_s))
            return QColor(palette.keyword);
        if (d.contains(u"string"_s) || d.contains(u"text block"_s))
            return QColor(palette.string);
        if (d.contains(u"number"_s))
            return QColor(palette.number);
        if (d.contains(u"identifier"_s) || d.contains(u"property"_s))
            return QColor(palette.attribute);
        if (d.contains(u"regular expression"_s) || d.contains(u"reference"_s) || d.contains(u"delimiter"_s)
            || d.contains(u"uri"_s))
            return QColor(palette.literal);
        return QColor(palette.text);
    }

    /// The selection menu's card: a rounded surface with a thin outline.
    class SelectionMenuCard final : public QWidget
    {
    public:
        explicit SelectionMenuCard(QWidget *parent)
            : QWidget(parent)
        {
            setObjectName(u"editorSelectionMenu"_s);
            setAttribute(Qt::WA_StyledBackground, false);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const material::ColorScheme &scheme = material::Theme::instance().scheme();
            QPainterPath path;
            // The outline is one pixel wide and centred on the path, so the path is moved in by
            // half a pixel. On the widget's edge itself, half of the line would be cut off.
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            p.fillPath(path, QColor::fromRgba(scheme.surfaceContainerHigh));
            p.setPen(QPen(QColor::fromRgba(scheme.outlineVariant), 1));
            p.drawPath(path);
        }
    };

    // The lexer belongs to `parent`. A value outside the enumeration gives null, which
    // applyLanguage checks for.
    QsciLexer *makeLexer(EditorLanguage language, QObject *parent)
    {
        switch (language) {
        case EditorLanguage::yaml:
            return new QsciLexerYAML(parent);
        case EditorLanguage::javaScript:
            return new QsciLexerJavaScript(parent);
        case EditorLanguage::json:
            return new QsciLexerJSON(parent);
        }
        return nullptr;
    }

    /// An entry of the selection menu: its object name's end and its label.
    std::pair<QString, QString> selectionEntry(SelectionAction action)
    {
        const AppLocalizations texts = AppLocalizations::current();
        switch (action) {
        case SelectionAction::copy:
            return { u"copy"_s, texts.copy() };
        case SelectionAction::paste:
            return { u"paste"_s, texts.paste() };
        case SelectionAction::cut:
            return { u"cut"_s, texts.cut() };
        case SelectionAction::selectAll:
            return { u"selectAll"_s, texts.selectAll() };
        }
        return {};
    }

    QToolButton *toggleButton(const QString &text, const QString &name)
    {
        auto *button = new QToolButton;
        button->setObjectName(name);
        button->setText(text);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFixedSize(28, 28);
        return button;
    }
}

// The index counts from zero and the text from one, so {2, 7} reads "3/7". The count may be one
// past the cap, which stands for "more than this" and is shown as the cap with a plus sign.
QString EditorFind::resultText(std::optional<std::pair<int, int>> result)
{
    if (!result)
        return AppLocalizations::current().none();
    const QString count
        = result->second > countCap ? QString::number(countCap) + u"+"_s : QString::number(result->second);
    return QString::number(result->first + 1) + u"/"_s + count;
}

// The order of the appends is the order of the buttons in the menu. A read-only page with part of
// its text selected gets copy and select all. A read-only page without a selection gets an empty
// list, and then no menu is shown.
QList<SelectionAction> selectionActions(bool hasSelection, bool allSelected, bool readOnly)
{
    QList<SelectionAction> actions;
    if (hasSelection)
        actions.append(SelectionAction::copy);
    if (!readOnly)
        actions.append(SelectionAction::paste);
    if (hasSelection && !readOnly)
        actions.append(SelectionAction::cut);
    if (hasSelection && !allSelected)
        actions.append(SelectionAction::selectAll);
    return actions;
}

EditorFindController::EditorFindController(QsciScintilla &editor, QObject *parent)
    : QObject(parent)
    , m_editor(editor)
    , m_debounce(new QTimer(this))
{
    // Starting a running single-shot timer begins its interval again, so a burst of typing leads
    // to one count, 200 ms after the last change.
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(200);
    connect(m_debounce, &QTimer::timeout, this, &EditorFindController::recount);
    connect(&m_editor, &QsciScintilla::textChanged, this, [this] {
        // Typing keeps the caret where it is: only the count follows.
        if (m_active) {
            m_selectOnCount = false;
            m_debounce->start();
        }
    });
}

void EditorFindController::open()
{
    if (m_active)
        return;
    // Set before recount(), which gives no result while the search is inactive. The query of an
    // earlier search is still there, so opening again shows its matches at once.
    m_active = true;
    m_selectOnCount = true;
    recount();
}

void EditorFindController::close()
{
    if (!m_active)
        return;
    m_active = false;
    // Drops a count still waiting, since the matches are thrown away here.
    m_debounce->stop();
    m_starts.clear();
    m_result.reset();
    Q_EMIT changed();
}

// A new query waits for the timer because it arrives letter by letter, while a changed option
// counts at once.
void EditorFindController::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    scheduleRecount();
}

void EditorFindController::setCaseSensitive(bool on)
{
    setMatchOption(m_case, on);
}

void EditorFindController::setRegex(bool on)
{
    setMatchOption(m_regex, on);
}

// `option` refers to m_case or m_regex itself. The early return also ends the loop with the panel:
// refresh() sets the check boxes, whose toggled signal comes back here with the value already
// stored.
void EditorFindController::setMatchOption(bool &option, bool on)
{
    if (on == option)
        return;
    option = on;
    m_selectOnCount = true;
    recount();
}

void EditorFindController::scheduleRecount()
{
    m_selectOnCount = true;
    m_debounce->start();
}

// SCFIND_CXX11REGEX only has a meaning together with SCFIND_REGEXP, so the two are set as a pair.
int EditorFindController::searchFlags() const
{
    int flags = 0;
    if (m_case)
        flags |= QsciScintillaBase::SCFIND_MATCHCASE;
    if (m_regex)
        flags |= QsciScintillaBase::SCFIND_REGEXP | QsciScintillaBase::SCFIND_CXX11REGEX;
    return flags;
}

// Finds all matches up to just past the cap and rebuilds m_starts, m_count and m_result from them.
// The positions are byte offsets into the editor's UTF-8 text, not character indexes, which is why
// the query is converted to UTF-8 and measured in bytes.
void EditorFindController::recount()
{
    // This count replaces a waiting one, so next() and previous() can call it early without a
    // second count following.
    m_debounce->stop();
    m_starts.clear();
    m_count = 0;
    if (!m_active || m_query.isEmpty()) {
        m_result.reset();
        Q_EMIT changed();
        return;
    }
    const QByteArray needle = m_query.toUtf8();
    const long length = m_editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    m_editor.SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, static_cast<unsigned long>(searchFlags()));
    // For the text "aXbX" and the query "X", the first search finds 1 and goes on from 2, the
    // second finds 3 and goes on from 4. The last search covers the empty range 4 to 4 and ends
    // the loop. The range may start at the very end so that a regex matching nothing can still hit
    // there.
    long from = 0;
    // Counting stops one past the cap: the text then reads "99999+".
    while (from <= length && m_count <= EditorFind::countCap) {
        m_editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, static_cast<unsigned long>(from), length);
        const long at = m_editor.SendScintilla(
            QsciScintillaBase::SCI_SEARCHINTARGET, static_cast<uintptr_t>(needle.size()), needle.constData());
        if (at < 0)
            break;
        const long end = m_editor.SendScintilla(QsciScintillaBase::SCI_GETTARGETEND);
        // Matches are found from front to back, so m_starts is sorted. updateIndex() needs that
        // for its binary search.
        m_starts.push_back(at);
        ++m_count;
        // An empty match (a regex such as "a*") must still move on.
        from = end > at ? end : at + 1;
    }
    // A new query or option makes the first match from the caret current.
    if (std::exchange(m_selectOnCount, false) && m_count > 0) {
        // The search begins at the start of the selection, not its end, so a match already
        // selected stays the current one.
        const long caret = m_editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
        if (const auto hit = findFrom(caret, true))
            selectMatch(hit->first, hit->second);
    }
    // Runs after a match was selected, because it reads the index from the selection. It also
    // emits the change signal on every path.
    updateIndex();
}

// Takes the first match that starts at or after the selection's start. With matches at 4, 10 and
// 20, a selection at 10 gives index 1, one at 12 gives index 2, and one at 25 lies past the last
// match and gives index 0.
void EditorFindController::updateIndex()
{
    if (m_count == 0) {
        m_result.reset();
        Q_EMIT changed();
        return;
    }
    const long selection = m_editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const auto it = std::lower_bound(m_starts.begin(), m_starts.end(), selection);
    int index = 0;
    if (it != m_starts.end() && *it == selection)
        index = static_cast<int>(it - m_starts.begin());
    else if (it != m_starts.end())
        index = static_cast<int>(it - m_starts.begin());
    m_result = std::pair(index, m_count);
    Q_EMIT changed();
}

// Returns the byte range of the nearest match, wrapping round the end of the text. The const
// covers only the controller: the editor's search target and flags do change, though its selection
// and caret do not.
std::optional<std::pair<qint64, qint64>> EditorFindController::findFrom(qint64 from, bool forward) const
{
    const QByteArray needle = m_query.toUtf8();
    if (needle.isEmpty())
        return std::nullopt;
    const long length = m_editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    m_editor.SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, static_cast<unsigned long>(searchFlags()));
    const auto search = [&](long start, long end) -> std::optional<std::pair<qint64, qint64>> {
        m_editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, static_cast<unsigned long>(start), end);
        // The search returns a negative value when nothing matches. On a hit Scintilla shrinks the
        // target to the match, so the target's end is the match's end, also for a regex whose
        // matches differ in length.
        const long at = m_editor.SendScintilla(
            QsciScintillaBase::SCI_SEARCHINTARGET, static_cast<uintptr_t>(needle.size()), needle.constData());
        if (at < 0)
            return std::nullopt;
        return std::pair<qint64, qint64>(at, m_editor.SendScintilla(QsciScintillaBase::SCI_GETTARGETEND));
    };
    // A reversed target range searches backwards.
    if (forward) {
        // From byte 15 of 30 this searches 15 to 30 and then 0 to 30. The second pass covers the
        // whole text, so a single match is found again instead of ending the search.
        if (auto hit = search(static_cast<long>(from), length))
            return hit;
        return search(0, length);
    }
    if (auto hit = search(static_cast<long>(from), 0))
        return hit;
    return search(length, 0);
}

void EditorFindController::selectMatch(qint64 start, qint64 end)
{
    // The anchor goes to the match's start and the caret to its end. The selection's start is
    // therefore the match's start, the value updateIndex() looks up in m_starts.
    m_editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(start), static_cast<long>(end));
    m_editor.SendScintilla(
        QsciScintillaBase::SCI_SCROLLRANGE, static_cast<unsigned long>(start), static_cast<long>(end));
}

void EditorFindController::next()
{
    // A count still pending shows the first match first.
    if (m_debounce->isActive() && m_selectOnCount) {
        // The query has changed but its first match is not selected yet. recount() selects it, and
        // moving on from there would skip it.
        recount();
        return;
    }
    // Here the wait comes from an edit of the text. The positions are brought up to date first,
    // then the step is taken as usual.
    if (m_debounce->isActive())
        recount();
    // Without a result the search is closed, the query is empty or nothing matches.
    if (!m_result)
        return;
    const long from = m_editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long selectionEnd = m_editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    // From the current match's end; on an empty selection from the caret.
    const auto hit = findFrom(selectionEnd > from ? selectionEnd : from, true);
    if (!hit)
        return;
    selectMatch(hit->first, hit->second);
    updateIndex();
}

void EditorFindController::previous()
{
    if (m_debounce->isActive())
        recount();
    if (!m_result)
        return;
    const long from = m_editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    // Searching back from the selection's start keeps the current match out of the range, so it
    // only comes up again after wrapping round.
    const auto hit = findFrom(from, false);
    if (!hit)
        return;
    selectMatch(hit->first, hit->second);
    updateIndex();
}

// The child widgets are created without a parent. They get the panel as theirs once setMobile()
// adds their rows to the layout installed on it.
FindPanel::FindPanel(EditorFindController &controller, bool mobile, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_query(new QLineEdit)
    , m_result(new QLabel)
    , m_previous(new material::IconButton(material::Icon::keyboardArrowUp))
    , m_next(new material::IconButton(material::Icon::keyboardArrowDown))
    , m_case(toggleButton(u"Aa"_s, u"findCaseToolButton"_s))
    , m_regex(toggleButton(u".*"_s, u"findRegexToolButton"_s))
{
    setObjectName(u"findPanel"_s);
    setAutoFillBackground(true);
    m_query->setObjectName(u"findQueryLineEdit"_s);
    m_query->setFrame(false);
    m_result->setObjectName(u"findResultLabel"_s);
    m_previous->setObjectName(u"findPreviousButton"_s);
    m_next->setObjectName(u"findNextButton"_s);
    auto *close = new material::IconButton(material::Icon::close);
    close->setObjectName(u"findCloseButton"_s);
    close->setVariant(material::IconButtonVariant::tonal);
    for (auto *button :
        { static_cast<material::IconButton *>(m_previous), static_cast<material::IconButton *>(m_next), close }) {
        button->setGlyphSize(16);
        button->setDensity(-3);
    }

    m_input = new QHBoxLayout;
    m_input->setSpacing(4);
    m_input->addWidget(m_query, 1);
    m_input->addWidget(m_case);
    m_input->addWidget(m_regex);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(0);
    m_buttons->addWidget(m_result);
    m_buttons->addStretch(1);
    m_buttons->addWidget(m_previous);
    m_buttons->addWidget(m_next);
    m_buttons->addSpacing(2);
    m_buttons->addWidget(close);
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(16, 12, 16, 12 + 8);
    m_layout->setSpacing(12);
    // setMobile() returns early when the mode is unchanged. Storing the opposite mode first forces
    // it to arrange the two rows this once.
    m_mobile = !mobile;
    setMobile(mobile);

    connect(m_query, &QLineEdit::textChanged, this, [this](const QString &text) { m_controller.setQuery(text); });
    // Enter goes to the next match; the focus stays in the field.
    connect(m_query, &QLineEdit::returnPressed, this, [this] { m_controller.next(); });
    connect(m_case, &QToolButton::toggled, this, [this](bool on) { m_controller.setCaseSensitive(on); });
    connect(m_regex, &QToolButton::toggled, this, [this](bool on) { m_controller.setRegex(on); });
    connect(m_previous, &QAbstractButton::clicked, this, [this] { m_controller.previous(); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { m_controller.next(); });
    connect(close, &QAbstractButton::clicked, this, [this] { m_controller.close(); });
    connect(&m_controller, &EditorFindController::changed, this, &FindPanel::refresh);
    refresh();
}

// Rearranges the same two rows instead of building new ones. On desktop the field, at most 360
// wide, stands left of the buttons; on mobile the width limit is lifted and the buttons go above
// the field.
void FindPanel::setMobile(bool mobile)
{
    if (mobile == m_mobile)
        return;
    m_mobile = mobile;
    // removeItem() takes a nested layout out without deleting it, so it and its widgets can be
    // added again below.
    m_layout->removeItem(m_input);
    m_layout->removeItem(m_buttons);
    m_query->setMaximumWidth(mobile ? QWIDGETSIZE_MAX : 360);
    if (mobile) {
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_layout->addLayout(m_buttons);
        m_layout->addLayout(m_input);
    } else {
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_layout->addLayout(m_input, 1);
        m_layout->addLayout(m_buttons);
    }
}

QString FindPanel::resultText() const
{
    return m_result->text();
}

void FindPanel::refresh()
{
    const bool active = m_controller.isActive();
    // Done before the focus check at the end, which needs the panel to be visible. While an
    // ancestor is hidden that check fails and no focus is requested.
    setVisible(active);
    const auto result = m_controller.result();
    m_result->setText(EditorFind::resultText(result));
    m_previous->setEnabled(result.has_value());
    m_next->setEnabled(result.has_value());
    m_case->setChecked(m_controller.caseSensitive());
    m_regex->setChecked(m_controller.regex());
    if (active && !m_query->hasFocus() && isVisible())
        m_query->setFocus();
}

EditorPage::EditorPage(Props props, QWidget *parent)
    : EditorPage(std::move(props), Services(), parent)
{
}

EditorPage::EditorPage(Props props, Services services, QWidget *parent)
    : QWidget(parent)
    , m_props(std::move(props))
    , m_services(std::move(services))
{
    build();
}

EditorPage::EditorPage(const QString &title, std::optional<QString> text, EditorLanguage language, QWidget *parent)
    : EditorPage(Props { title, std::move(text), { language }, false, false, {}, {} }, Services(), parent)
{
}

EditorPage::~EditorPage()
{
    closeSelectionMenu();
}

// Creates all children and then connects them, in an order that matters. The lexer is installed
// before applyLook() styles it, the editor exists before the find controller takes a reference to
// it, and the signals that start the save check are connected after the first text is in, so
// loading it does not count as an edit.
void EditorPage::build()
{
    setObjectName(u"editorPage"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // App bar: back, title field, Save, menu.
    auto *bar = new QWidget;
    bar->setObjectName(u"editorAppBar"_s);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    auto *back = new material::IconButton(material::Icon::arrowBack);
    back->setObjectName(u"editorBackButton"_s);
    connect(back, &QAbstractButton::clicked, this, [this] { QCoro::connect(requestLeave(), this, [](bool) {}); });
    row->addWidget(back);
    m_title = new QLineEdit(m_props.title);
    m_title->setObjectName(u"editorTitleLineEdit"_s);
    m_title->setFrame(false);
    m_title->setMaxLength(titleMaxLength);
    m_title->setPlaceholderText(texts.unnamed());
    m_title->setEnabled(m_props.titleEditable);
    // The title reads as the app bar's title, editable or not.
    m_title->setStyleSheet(u"QLineEdit { background: transparent; border: none; }"_s);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    m_title->setFont(titleFont);
    row->addWidget(m_title, 1);
    if (!isReadOnly()) {
        auto *save = new material::IconButton(material::Icon::save);
        save->setObjectName(u"editorSaveButton"_s);
        // Nothing differs from the baseline yet. refreshSaveEnabled() turns the button on once
        // something does.
        save->setEnabled(false);
        connect(save, &QAbstractButton::clicked, this, [this] {
            if (m_props.onSave)
                m_props.onSave(this, titleText(), text());
        });
        // Left unset on a read-only page, which is how refreshSaveEnabled() and keyPressEvent()
        // know that there is no Save.
        m_save = save;
        row->addWidget(save);
        row->addSpacing(8);
    }
    auto *menu = new CommonPopupBox(
        [](CommonPopupBox::Open open) -> QWidget * {
            auto *button = new material::IconButton(material::Icon::moreVert);
            button->setObjectName(u"editorMenuButton"_s);
            QObject::connect(button, &QAbstractButton::clicked, button, [open] { open(QPointF(0, 0)); });
            return button;
        },
        [self = QPointer<EditorPage>(this)]() -> QWidget * {
            return new CommonPopupMenu(self ? self->menuItems() : QList<PopupMenuItemData>());
        });
    menu->setObjectName(u"editorMenuBox"_s);
    row->addWidget(menu);
    layout->addWidget(bar);

    auto *body = new QWidget;
    auto *stack = new QGridLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    m_editor = new QsciScintilla;
    m_editor->setObjectName(u"codeEditor"_s);
    // In this mode Scintilla's positions and lengths count UTF-8 bytes. The find controller and
    // the length check in refreshSaveEnabled() both build on that.
    m_editor->setUtf8(true);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setMarginType(0, QsciScintilla::NumberMargin);
    m_editor->setMarginLineNumbers(0, true);
    m_editor->setFolding(QsciScintilla::BoxedTreeFoldStyle, 1);
    m_editor->setMarginWidth(1, 20);
    m_editor->setCaretLineVisible(false);
    // Leaves 16 pixels free at the right edge of the text area. The first argument is not used by
    // this message.
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETMARGINRIGHT, 0ul, 16l);
    // Turns off the editor's built-in context menu and emits a signal instead, which
    // showSelectionMenu() answers.
    m_editor->setContextMenuPolicy(Qt::CustomContextMenu);
    applyLanguage();
    applyLook();
    if (m_props.content) {
        m_editor->setText(*m_props.content);
        // Kept in bytes to be comparable with the editor's own length.
        m_contentBytes = m_props.content->toUtf8().size();
    }
    m_editor->setReadOnly(isReadOnly());
    // Without this the user could undo past the first text.
    m_editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    stack->addWidget(m_editor, 0, 0);

    // Shares the grid cell of the editor, so it lies over it until setContent() delivers the text.
    m_loading = new QWidget;
    m_loading->setObjectName(u"editorLoadingLayer"_s);
    m_loading->setAutoFillBackground(true);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    auto *spinner = new material::CircularProgressIndicator;
    spinner->setFixedSize(200, 200);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_loading->setVisible(!m_props.content.has_value());
    stack->addWidget(m_loading, 0, 0);
    layout->addWidget(body, 1);

    m_find = new EditorFindController(*m_editor, this);
    m_findPanel = new FindPanel(*m_find, m_services.mobile);
    layout->addWidget(m_findPanel);
    // Has to come after the find panel is made: the mobile listener fires at once and uses the
    // panel.
    followState();

    m_saveCheck = new QTimer(this);
    m_saveCheck->setSingleShot(true);
    m_saveCheck->setInterval(saveCheckMs);
    connect(m_saveCheck, &QTimer::timeout, this, &EditorPage::refreshSaveEnabled);
    // Each edit starts the interval again, so the comparison with the baseline runs when typing
    // pauses and not for every key.
    connect(m_editor, &QsciScintilla::textChanged, m_saveCheck, qOverload<>(&QTimer::start));
    connect(m_title, &QLineEdit::textChanged, m_saveCheck, qOverload<>(&QTimer::start));
    connect(m_editor, &QsciScintilla::customContextMenuRequested, this, &EditorPage::showSelectionMenu);
    // The selection menu follows the selection: its entries, its place, and
    // it closes once nothing is selected.
    connect(m_editor, &QsciScintilla::textChanged, this, &EditorPage::refreshSelectionMenu);
    connect(m_editor, &QsciScintilla::selectionChanged, this, &EditorPage::refreshSelectionMenu);
    // Scintilla sends this after scrolling too, when neither text nor selection has changed, so
    // the menu moves along with the text it belongs to.
    connect(m_editor, &QsciScintillaBase::SCN_UPDATEUI, this, &EditorPage::placeSelectionMenu);
}

void EditorPage::followState()
{
    m_lookRefresh = new NextTurnOnce([this] { applyLook(); }, this);
    connect(&material::Theme::instance(), &material::Theme::changed, m_lookRefresh, &NextTurnOnce::request);
    // Without a state container the page still follows the theme, but keeps the find panel layout
    // it was built with.
    if (!m_services.global || !m_services.global->hasContainer())
        return;
    StateContainer &container = m_services.global->container();
    m_subscriptions.push_back(container.listen(
        isMobileViewProvider, this, [this](bool mobile) { m_findPanel->setMobile(mobile); },
        StateListen::fireImmediately));
    // The theme manager sets the new scale as the setting changes; the font
    // is read after it, in the next turn.
    m_subscriptions.push_back(container.listenSelected(
        themeSettingProvider, [](const ThemeProps &props) { return props.textScale; }, this,
        [this](const TextScale &) { m_lookRefresh->request(); }));
}

// Turns the theme's pixel size into points for the editor's resolution: 16 pixels at 96 dpi become
// 16 * 72 / 96 = 12 points. The lower bound of 1 rules out a division by zero.
QFont EditorPage::editorFont() const
{
    QFont font(u"JetBrains Mono"_s);
    font.setStyleHint(QFont::Monospace);
    // The editor takes sizes in points only.
    const qreal pixels = material::TypeScale::metrics(material::TextStyle::bodyLarge).size * NumExt::textScaleFactor();
    font.setPointSizeF(pixels * 72.0 / std::max(1, m_editor->logicalDpiY()));
    return font;
}

// Applies font and colours to the lexer, the margins, the fold markers, the selection and the
// caret. It can be repeated at will, and runs again after a change of theme or text scale.
void EditorPage::applyLook()
{
    const EditorPalette &palette = editorPalette();
    const QColor paper(palette.paper);
    const QColor text(palette.text);
    const QFont font = editorFont();
    // With a lexer the font and colours of the text come from its styles, so each one has to be
    // set. Without one the editor's own font is used.
    if (QsciLexer *lexer = m_editor->lexer()) {
        lexer->setDefaultFont(font);
        lexer->setDefaultPaper(paper);
        lexer->setDefaultColor(text);
        for (int style = 0; style < 128; ++style) {
            const QString description = lexer->description(style);
            // An empty description means that the lexer does not use this style number.
            if (description.isEmpty())
                continue;
            lexer->setFont(font, style);
            lexer->setPaper(paper, style);
            lexer->setColor(styleColour(palette, description), style);
        }
    } else {
        m_editor->setFont(font);
    }
    m_editor->setPaper(paper);
    m_editor->setColor(text);
    m_editor->setMarginsForegroundColor(QColor(palette.gutter));
    m_editor->setMarginsBackgroundColor(paper);
    m_editor->setFoldMarginColors(paper, paper);
    // The fold boxes: filled with the paper, drawn in the gutter's colour.
    const auto bgr = [](QRgb rgb) { return static_cast<long>(qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16); };
    // Scintilla expects colours as blue, green, red, so bgr() swaps the outer bytes: 0x636D83
    // becomes 0x836D63. The fold marker numbers from FOLDEREND to FOLDEROPEN are consecutive,
    // which lets one loop colour them all.
    for (unsigned long number = QsciScintillaBase::SC_MARKNUM_FOLDEREND;
         number <= QsciScintillaBase::SC_MARKNUM_FOLDEROPEN; ++number) {
        m_editor->SendScintilla(QsciScintillaBase::SCI_MARKERSETFORE, number, bgr(palette.paper));
        m_editor->SendScintilla(QsciScintillaBase::SCI_MARKERSETBACK, number, bgr(palette.gutter));
        m_editor->SendScintilla(QsciScintillaBase::SCI_MARKERSETBACKSELECTED, number, bgr(palette.text));
    }
    m_editor->setSelectionBackgroundColor(QColor(palette.selection));
    // Selected text keeps its highlighting.
    m_editor->resetSelectionForegroundColor();
    m_editor->setCaretForegroundColor(QColor(palette.caret));
    // Line numbers are set at seven eighths of the text size, so 12 points give 10.5.
    QFont margin = font;
    margin.setPointSizeF(font.pointSizeF() * 7 / 8);
    m_editor->setMarginsFont(margin);
    // The width is measured from this text in the margin's font, so it has to follow
    // setMarginsFont(). It leaves room for five digits however many lines there are.
    m_editor->setMarginWidth(0, u"00000"_s);
}

// Only the first language counts. Without one there is no lexer and the text stays plain. The
// editor is made the lexer's parent because setLexer() does not take ownership.
void EditorPage::applyLanguage()
{
    if (m_props.languages.isEmpty())
        return;
    // Colours and font come from applyLook.
    if (QsciLexer *lexer = makeLexer(m_props.languages.first(), m_editor))
        m_editor->setLexer(lexer);
}

QString EditorPage::text() const
{
    return m_editor->text();
}

QString EditorPage::titleText() const
{
    return m_title->text();
}

bool EditorPage::isLoading() const
{
    return m_loading->isVisible();
}

// Swaps the whole text as an edit that can be undone, which is what an import needs. The baseline
// in m_props stays as it was, so the new text counts as unsaved.
void EditorPage::replaceText(const QString &text)
{
    const bool readOnly = m_editor->isReadOnly();
    // Scintilla refuses changes to a read-only document, even from code. The earlier state is put
    // back at the end.
    m_editor->setReadOnly(false);
    const QByteArray bytes = text.toUtf8();
    // SCI_SETTEXT is one undo step; QsciScintilla::setText would also empty
    // the history.
    m_editor->beginUndoAction();
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, bytes.constData());
    m_editor->endUndoAction();
    m_editor->setReadOnly(readOnly);
}

bool EditorPage::canUndo() const
{
    return m_editor->isUndoAvailable();
}

bool EditorPage::canRedo() const
{
    return m_editor->isRedoAvailable();
}

void EditorPage::undo()
{
    m_editor->undo();
}

void EditorPage::redo()
{
    m_editor->redo();
}

// Delivers text that was not there when the page was built, and makes it the new baseline. No
// text, or the same text again, changes nothing, so edits already made are kept in that case.
void EditorPage::setContent(std::optional<QString> content)
{
    if (!content || content == m_props.content)
        return;
    m_props.content = content;
    m_contentBytes = content->toUtf8().size();
    replaceText(*content);
    // replaceText() leaves an undo step behind. Clearing it keeps the user from going back to the
    // empty page shown while loading.
    m_editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    m_loading->setVisible(false);
    // Checks at once and stops the timer that replacing the text has just started.
    refreshSaveEnabled();
}

void EditorPage::refreshSaveEnabled()
{
    m_saveCheck->stop();
    if (!m_save)
        return;
    bool differs = titleText() != m_props.title;
    if (!differs) {
        // The byte length first: a whole-text compare only when it matches.
        const qsizetype bytes = m_editor->length();
        // If the baseline takes 2 bytes and the text now has 3, they differ and nothing is
        // compared. At 2 bytes each only the full comparison can tell, for example "ab" from "ac".
        // A page still without content is compared with an empty text.
        differs = bytes != m_contentBytes || text() != m_props.content.value_or(QString());
    }
    m_save->setEnabled(differs);
}

// Builds the entries from the page's present state, so whether undo and redo are enabled is
// settled at the time of the call.
QList<PopupMenuItemData> EditorPage::menuItems()
{
    const AppLocalizations texts = AppLocalizations::current();
    const QPointer<EditorPage> self(this);
    // An entry acts only while the page is still there; a disabled one is dimmed.
    const auto entry = [self](const QString &label, char32_t icon, bool enabled, void (*act)(EditorPage & page)) {
        PopupMenuItemData item;
        item.label = label;
        item.icon = icon;
        if (enabled) {
            item.onPressed = [self, act] {
                if (self)
                    act(*self);
            };
        }
        return item;
    };
    QList<PopupMenuItemData> items {
        entry(texts.search(), 0xE8B6, true, [](EditorPage &page) { page.m_find->open(); }),
        entry(texts.undo(), 0xE166, canUndo(), [](EditorPage &page) { page.undo(); }),
        entry(texts.redo(), 0xE15A, canRedo(), [](EditorPage &page) { page.redo(); }),
    };
    if (m_props.allowImport && !isReadOnly()) {
        PopupMenuItemData fetch;
        fetch.label = texts.externalFetch();
        fetch.icon = 0xE2C4;
        // An empty handler rather than none: an entry without a handler counts as disabled, and
        // this one has to open its sub-items.
        fetch.onPressed = [] {};
        fetch.subItems = {
            // A globe: the link glyph's code point reads as a check box in menus.
            entry(texts.importUrl(), static_cast<char32_t>(material::Icon::public_), true,
                [](EditorPage &page) { QCoro::connect(page.importFromUrl(), &page, [] {}); }),
            entry(texts.importFile(), 0xE24D, true,
                [](EditorPage &page) { QCoro::connect(page.importFromFile(), &page, [] {}); }),
        };
        items.append(fetch);
    }
    return items;
}

QCoro::Task<> EditorPage::importFromUrl()
{
    if (isReadOnly() || !m_services.fetchText)
        co_return;
    const QPointer<EditorPage> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    InputDialog::Props props;
    props.title = texts.import();
    props.labelText = texts.url();
    props.validateOnInteraction = true;
    props.validator = [](const QString &value) { return urlFieldError(value, AppLocalizations::current().value()); };
    auto asking = showCommonDialog(this, new InputDialog(props));
    const QVariant answer = co_await std::move(asking);
    // An invalid answer means that the dialog was closed without a value. The page may also have
    // been destroyed while it was open.
    if (!self || !answer.isValid())
        co_return;
    const QUrl url(answer.toString());
    // Copied out of the page and then into the lambda, so the running fetch does not depend on the
    // page still being there.
    auto fetch = m_services.fetchText;
    auto fetching = runReporting<QString>(m_services.global, [fetch, url] { return fetch(url); });
    const std::optional<QString> body = co_await std::move(fetching);
    if (!self || !body)
        co_return;
    replaceText(*body);
}

QCoro::Task<> EditorPage::importFromFile()
{
    if (isReadOnly() || !m_services.pickFile)
        co_return;
    const QPointer<EditorPage> self(this);
    auto pick = m_services.pickFile;
    // Strict UTF-8: bytes that do not decode leave the text as it is. A
    // cancelled pick is no text and no failure worth a message.
    auto reading = runReporting<std::optional<QString>>(
        m_services.global, [pick]() -> QCoro::Task<tl::expected<std::optional<QString>, QString>> {
            auto picking = pick();
            const tl::expected<std::optional<QByteArray>, QString> picked = co_await std::move(picking);
            if (!picked)
                co_return tl::make_unexpected(picked.error());
            if (!*picked)
                co_return std::optional<QString>();
            // Stateless makes a sequence cut off at the end of the data an error. Otherwise the
            // decoder would hold it back and wait for more bytes.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // decode() returns an object that converts lazily. Storing it as a QString does the
            // work here, and only after that does hasError() give the result.
            QString decoded = decoder.decode(**picked);
            if (decoder.hasError())
                co_return tl::make_unexpected(u"FormatException: invalid UTF-8"_s);
            co_return std::optional<QString>(std::move(decoded));
        });
    const std::optional<std::optional<QString>> text = co_await std::move(reading);
    // The outer optional is empty when reading failed, the inner one when the pick was cancelled.
    // Neither touches the text.
    if (!self || !text || !*text)
        co_return;
    replaceText(**text);
}

// Asks the owner through onPop when it is set, and pops the route if that allows it. The result is
// false when leaving was refused, when a request is already running, and when the page was
// destroyed during the question.
QCoro::Task<bool> EditorPage::requestLeave()
{
    // The back button and the Escape key can both get here while the question is still open. The
    // second request ends at once instead of asking again.
    if (m_leaving)
        co_return false;
    const QPointer<EditorPage> self(this);
    bool allowed = true;
    if (m_props.onPop) {
        m_leaving = true;
        auto asking = m_props.onPop(this, titleText(), text());
        allowed = co_await std::move(asking);
        if (!self)
            co_return false;
        // Reset after a refusal too, so the user can try again later. It follows the check on
        // `self` because it writes to the page.
        m_leaving = false;
    }
    if (!allowed)
        co_return false;
    closeSelectionMenu();
    popRoute(this);
    co_return true;
}

QList<SelectionAction> EditorPage::currentSelectionActions() const
{
    const bool has = m_editor->hasSelectedText();
    // A selection is as long as the text only if it covers all of it, so comparing the lengths is
    // enough.
    const bool all = has && m_editor->selectedText().size() == m_editor->text().size();
    return selectionActions(has, all, isReadOnly());
}

void EditorPage::runSelectionAction(SelectionAction action)
{
    switch (action) {
    case SelectionAction::copy:
        m_editor->copy();
        break;
    case SelectionAction::paste:
        // The menu offers paste and cut only on an editable page, and the check is repeated here
        // for direct calls.
        if (!isReadOnly())
            m_editor->paste();
        break;
    case SelectionAction::cut:
        if (!isReadOnly())
            m_editor->cut();
        break;
    case SelectionAction::selectAll:
        m_editor->selectAll();
        break;
    }
    closeSelectionMenu();
}

void EditorPage::showSelectionMenu(const QPoint &at)
{
    closeSelectionMenu();
    m_selectionMenu = new SelectionMenuCard(this);
    auto *row = new QHBoxLayout(m_selectionMenu);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(0);
    // Kept in viewport coordinates, like the points Scintilla returns for positions, so
    // placeSelectionMenu() can map both in the same way.
    m_selectionMenuAt = m_editor->viewport()->mapFrom(m_editor, at);
    // Lets the menu open without a selection, so that a click in plain text can offer paste.
    m_selectionMenuFirstBuild = true;
    m_selectionMenuActions.clear();
    refreshSelectionMenu();
}

void EditorPage::refreshSelectionMenu()
{
    if (!m_selectionMenu)
        return;
    const bool hasSelection = m_editor->hasSelectedText();
    // The exchange uses up the flag. The first call may go on without a selection; a later call
    // without one closes the menu.
    if (!std::exchange(m_selectionMenuFirstBuild, false) && !hasSelection) {
        closeSelectionMenu();
        return;
    }
    const QList<SelectionAction> actions = currentSelectionActions();
    if (actions.isEmpty()) {
        closeSelectionMenu();
        return;
    }
    // The buttons are replaced only when the set of actions changes. Extending a selection usually
    // just moves the menu.
    if (actions != m_selectionMenuActions) {
        m_selectionMenuActions = actions;
        QLayout *row = m_selectionMenu->layout();
        while (QLayoutItem *item = row->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const SelectionAction action : actions) {
            const auto [name, label] = selectionEntry(action);
            auto *entry = new material::Button(label, material::ButtonVariant::text);
            entry->setObjectName(u"selectionMenu_"_s + name);
            // Clicking an entry must not take the keyboard focus from the editor.
            entry->setFocusPolicy(Qt::NoFocus);
            connect(entry, &QAbstractButton::clicked, this, [this, action] { runSelectionAction(action); });
            row->addWidget(entry);
        }
        m_selectionMenu->adjustSize();
    }
    placeSelectionMenu();
    m_selectionMenu->show();
    m_selectionMenu->raise();
}

void EditorPage::placeSelectionMenu()
{
    if (!m_selectionMenu)
        return;
    // Above the selection's start, or below its end when there is no room
    // above; at the request's point without a selection.
    QPoint primary = m_selectionMenuAt;
    QPoint secondary = m_selectionMenuAt;
    if (m_editor->hasSelectedText()) {
        const long start = m_editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const long end = m_editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
        const auto point = [this](long position) {
            return QPoint(
                static_cast<int>(m_editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0ul, position)),
                static_cast<int>(m_editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0ul, position)));
        };
        // The point of a position is at the top of its line, so one line height is added to get
        // below the selection.
        const int lineHeight = static_cast<int>(m_editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0ul));
        primary = point(start);
        secondary = point(end) + QPoint(0, lineHeight);
    }
    QWidget *viewport = m_editor->viewport();
    const QPoint above = viewport->mapTo(this, primary);
    const QPoint below = viewport->mapTo(this, secondary);
    const QRect editorArea(m_editor->mapTo(this, QPoint(0, 0)), m_editor->size());
    const QSize size = m_selectionMenu->sizeHint();
    constexpr int gap = 8;
    // With the selection's start at y 100 and a menu 40 high, y is 100 - 8 - 40 = 52. If the
    // editor begins at 56 there is no room, and the menu goes 8 pixels below the selection's end
    // instead.
    int y = above.y() - gap - size.height();
    if (y < editorArea.top())
        y = below.y() + gap;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. In an editor shorter than the menu, the menu stays at the top edge.
    y = std::clamp(y, editorArea.top(), std::max(editorArea.top(), editorArea.bottom() - size.height()));
    // Centred on the selection's start and kept inside the page: a start at x 30 with a menu 200
    // wide gives -70, which becomes 0.
    const int x = std::clamp(above.x() - size.width() / 2, 0, std::max(0, width() - size.width()));
    m_selectionMenu->setGeometry(QRect(QPoint(x, y), size));
}

void EditorPage::closeSelectionMenu()
{
    if (m_selectionMenu) {
        m_selectionMenu->hide();
        // Deleted later and not at once, because the call can come from the click of a button
        // inside this menu. The pointer is cleared right away, so the signals connected to the
        // menu find none.
        m_selectionMenu->deleteLater();
    }
    m_selectionMenu = nullptr;
    m_selectionMenuActions.clear();
    m_selectionMenuFirstBuild = true;
}

void EditorPage::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Find)) {
        m_find->open();
        event->accept();
        return;
    }
    // Goes through the button's click, so the shortcut and the button share one path. While Save
    // is missing or disabled, the key is passed on to the base class.
    if (event->matches(QKeySequence::Save) && m_save && m_save->isEnabled()) {
        m_save->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A click on the barrier does not close the route, because that would bypass requestLeave() and
// the owner's question.
EditorRoute::EditorRoute(EditorPage *page, QWidget *parent)
    : material::Overlay(parent)
    , m_page(page)
{
    setObjectName(u"editorRoute"_s);
    setBarrierDismissible(false);
    surface()->setCornerRadius(0);
    surface()->setContent(page);
}

void EditorRoute::layoutSurface(qreal t)
{
    // `t` runs from 0 to 1 as the route opens. The page starts 24 pixels to the right, is at 12
    // halfway and ends at 0.
    const int shift = qRound((1.0 - t) * 24);
    surface()->setGeometry(shift, 0, width(), height());
}

void EditorRoute::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        event->accept();
        // The first Escape only closes an open search, and the next one asks to leave. The event
        // is accepted in both cases, so the overlay's own handling does not run.
        if (m_page && m_page->findController().isActive()) {
            m_page->findController().close();
            return;
        }
        if (m_page)
            QCoro::connect(m_page->requestLeave(), this, [](bool) {});
        return;
    }
    material::Overlay::keyPressEvent(event);
}

void EditorRoute::mousePressEvent(QMouseEvent *event)
{
    // Accepted so that a press nobody handled does not travel on to the widgets behind the route.
    event->accept();
}

// Shows the page in a route over `context` and stays suspended until that route closes, then
// returns the route's result.
QCoro::Task<QVariant> pushEditorPage(QWidget *context, EditorPage *page)
{
    auto *route = new EditorRoute(page);
    route->open(context);
    auto closing = route->result();
    QVariant result = co_await std::move(closing);
    co_return result;
}
