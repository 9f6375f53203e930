#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>

#include <functional>
#include <optional>

#include "manager/HotKeyService.h"

/// Global hot keys through X11 key grabs on the root window; key presses
/// arrive through a native event filter. Unavailable without an X11
/// connection (Wayland, offscreen).
class X11HotKeyService final : public HotKeyService, private QAbstractNativeEventFilter
{
public:
    X11HotKeyService();
    ~X11HotKeyService() override;
    X11HotKeyService(const X11HotKeyService &) = delete;
    X11HotKeyService &operator=(const X11HotKeyService &) = delete;

    [[nodiscard]] bool isAvailable() const override { return m_connection != nullptr; }
    QCoro::Task<tl::expected<void, QString>> unregisterAll() override;
    QCoro::Task<tl::expected<void, QString>> registerHotKey(
        HotKeyRegistration registration, std::function<void()> onKeyDown) override;

    /// The X keysym of a HID usage code, or nothing for a key without one.
    [[nodiscard]] static std::optional<quint32> keysymFor(qint64 usage);

private:
    struct Grab
    {
        quint8 keycode = 0;
        quint16 modifiers = 0;
        std::function<void()> onKeyDown;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    tl::expected<void, QString> grab(const Grab &grab);
    void ungrab(const Grab &grab);

    struct xcb_connection_t *m_connection = nullptr;
    struct _XDisplay *m_display = nullptr;
    quint32 m_root = 0;
    QList<Grab> m_grabs;
};
