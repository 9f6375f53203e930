/*
 * Provides global hot keys by grabbing keys on the X11 root window over Qt's own connection. A
 * registration's usage code becomes a keysym, then a keycode of the current keyboard, and is
 * grabbed once for each lock-key state; the resulting presses come back through the native event
 * filter, which runs the stored callback. m_grabs holds just the grabs that succeeded, and both
 * the filter and the cleanup work from it. A null m_connection marks the service as unavailable,
 * which the public operations check before talking to X.
 */
#include "manager/ui/X11HotKeyService.h"

#include <QGuiApplication>
#include <QHash>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace
{
    // Maps usage codes to keysyms by running through consecutive ranges; 0x70006, for example, is
    // 0x70004 + 2 and gives XK_a + 2, the keysym of c. Codes outside the ranges have no entry.
    QHash<qint64, quint32> buildUsageKeysyms()
    {
        QHash<qint64, quint32> keysyms;
        for (int i = 0; i < 26; ++i)
            keysyms.insert(0x70004 + i, XK_a + i);
        for (int i = 0; i < 9; ++i)
            keysyms.insert(0x7001E + i, XK_1 + i);
        // Zero stands apart because its usage code follows that of 9, while its keysym comes
        // before that of 1.
        keysyms.insert(0x70027, XK_0);
        const quint32 named[] = { XK_Return, XK_Escape, XK_BackSpace, XK_Tab, XK_space, XK_minus, XK_equal,
            XK_bracketleft, XK_bracketright, XK_backslash };
        for (int i = 0; i < 10; ++i)
            keysyms.insert(0x70028 + i, named[i]);
        // The previous list ends at 0x70031 and this one starts at 0x70033, so 0x70032 has no
        // entry. The order within each array is the order of the codes.
        const quint32 punctuation[]
            = { XK_semicolon, XK_apostrophe, XK_grave, XK_comma, XK_period, XK_slash, XK_Caps_Lock };
        for (int i = 0; i < 7; ++i)
            keysyms.insert(0x70033 + i, punctuation[i]);
        for (int i = 0; i < 12; ++i)
            keysyms.insert(0x7003A + i, XK_F1 + i);
        const quint32 navigation[]
            = { XK_Home, XK_Prior, XK_Delete, XK_End, XK_Next, XK_Right, XK_Left, XK_Down, XK_Up };
        for (int i = 0; i < 9; ++i)
            keysyms.insert(0x7004A + i, navigation[i]);
        return keysyms;
    }

    /// The X modifier of a binding's modifier; Fn has none on X11.
    std::optional<quint16> x11ModifierMask(KeyboardModifier modifier)
    {
        switch (modifier) {
        case KeyboardModifier::alt:
            return XCB_MOD_MASK_1;
        case KeyboardModifier::capsLock:
            return XCB_MOD_MASK_LOCK;
        case KeyboardModifier::control:
            return XCB_MOD_MASK_CONTROL;
        case KeyboardModifier::meta:
            return XCB_MOD_MASK_4;
        case KeyboardModifier::shift:
            return XCB_MOD_MASK_SHIFT;
        case KeyboardModifier::fn:
            return std::nullopt;
        }
        return std::nullopt;
    }

    /// Num Lock (and Caps Lock unless bound) must not stop a combination.
    quint16 x11IgnoredMask(quint16 modifiers)
    {
        return XCB_MOD_MASK_2 | ((modifiers & XCB_MOD_MASK_LOCK) ? 0 : XCB_MOD_MASK_LOCK);
    }

    // X matches a grab against the exact modifier state, so each lock state needs its own grab.
    // Control (0x04) yields 0x04, 0x14 with Num Lock, 0x06 with Caps Lock and 0x16 with both. A
    // binding that contains Caps Lock itself yields only two.
    QList<quint16> x11LockVariants(quint16 modifiers)
    {
        QList<quint16> variants = { modifiers, static_cast<quint16>(modifiers | XCB_MOD_MASK_2) };
        if (!(modifiers & XCB_MOD_MASK_LOCK)) {
            variants.push_back(modifiers | XCB_MOD_MASK_LOCK);
            variants.push_back(modifiers | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
        }
        return variants;
    }
}

X11HotKeyService::X11HotKeyService()
{
    // The native interface is null when Qt runs on another platform, such as Wayland; the service
    // then stays without a connection.
    auto *application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!application)
        return;
    m_connection = application->connection();
    m_display = application->display();
    if (!m_connection || !m_display) {
        // Cleared even if only the display is missing, since the other methods test the connection
        // alone.
        m_connection = nullptr;
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    m_root = xcb_setup_roots_iterator(setup).data->root;
    qGuiApp->installNativeEventFilter(this);
}

X11HotKeyService::~X11HotKeyService()
{
    if (!m_connection)
        return;
    for (const Grab &grab : std::as_const(m_grabs))
        ungrab(grab);
    xcb_flush(m_connection);
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

std::optional<quint32> X11HotKeyService::keysymFor(qint64 usage)
{
    // Built on the first call and shared by all later ones.
    static const QHash<qint64, quint32> usageKeysyms = buildUsageKeysyms();
    const auto found = usageKeysyms.constFind(usage);
    if (found == usageKeysyms.cend())
        return std::nullopt;
    return *found;
}

QCoro::Task<tl::expected<void, QString>> X11HotKeyService::unregisterAll()
{
    if (!m_connection)
        co_return tl::expected<void, QString> {};
    for (const Grab &grab : std::as_const(m_grabs))
        ungrab(grab);
    m_grabs.clear();
    xcb_flush(m_connection);
    co_return tl::expected<void, QString> {};
}

QCoro::Task<tl::expected<void, QString>> X11HotKeyService::registerHotKey(
    HotKeyRegistration registration, std::function<void()> onKeyDown)
{
    using Result = tl::expected<void, QString>;
    if (!m_connection)
        co_return Result(tl::unexpected(u"global hot keys are unavailable"_s));
    const std::optional<quint32> keysym = keysymFor(registration.key);
    if (!keysym)
        co_return Result(tl::unexpected(u"no X11 key for usage 0x"_s + QString::number(registration.key, 16)));
    // Depends on the keyboard mapping at the time of registration. XKeysymToKeycode returns 0 when
    // no key produces the keysym.
    const auto keycode = static_cast<quint8>(XKeysymToKeycode(m_display, *keysym));
    if (keycode == 0)
        co_return Result(
            tl::unexpected(u"the keyboard has no key for usage 0x"_s + QString::number(registration.key, 16)));
    Grab grab { keycode, 0, std::move(onKeyDown) };
    for (const KeyboardModifier modifier : registration.modifiers) {
        const std::optional<quint16> mask = x11ModifierMask(modifier);
        // Refused before anything is grabbed, so there is nothing to undo.
        if (!mask)
            co_return Result(tl::unexpected(u"X11 has no "_s + enumName(modifier) + u" modifier"_s));
        grab.modifiers |= *mask;
    }
    // Kept only on success, so that ungrabbing later never touches a combination this service
    // failed to get.
    Result grabbed = this->grab(grab);
    if (grabbed)
        m_grabs.push_back(std::move(grab));
    co_return grabbed;
}

tl::expected<void, QString> X11HotKeyService::grab(const Grab &grab)
{
    // All requests are sent before the first answer is awaited, which avoids a round trip to the
    // server for every variant.
    QList<xcb_void_cookie_t> cookies;
    for (const quint16 modifiers : x11LockVariants(grab.modifiers)) {
        cookies.push_back(xcb_grab_key_checked(
            m_connection, 1, m_root, modifiers, grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Some variants may have succeeded before one was refused. All are released, so a hot key
        // never works only in certain lock states.
        ungrab(grab);
        xcb_flush(m_connection);
        return tl::unexpected(u"the combination is taken by another program"_s);
    }
    return {};
}

void X11HotKeyService::ungrab(const Grab &grab)
{
    for (const quint16 modifiers : x11LockVariants(grab.modifiers))
        xcb_ungrab_key(m_connection, grab.keycode, m_root, modifiers);
}

bool X11HotKeyService::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto *press = static_cast<const xcb_key_press_event_t *>(message);
    // Grabbed keys are reported on the root window; presses reported on other windows are left to
    // Qt.
    if (press->event != m_root)
        return false;
    for (const Grab &grab : std::as_const(m_grabs)) {
        // The low eight bits are the modifiers, the higher ones mouse buttons. Control with Num
        // Lock arrives as 0x14; removing the ignored 0x12 leaves 0x04, which equals the binding.
        const quint16 state = press->state & 0xff & ~x11IgnoredMask(grab.modifiers);
        if (press->detail == grab.keycode && state == grab.modifiers) {
            // The action may change the registrations: call a copy.
            const std::function<void()> onKeyDown = grab.onKeyDown;
            if (onKeyDown)
                onKeyDown();
            // Leaves the loop at once, because the callback may have changed m_grabs, and tells Qt
            // that the event is consumed.
            return true;
        }
    }
    return false;
}
