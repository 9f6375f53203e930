/*
 * Checks how the X-MW-Device header is built and which requests carry it. The first tests call
 * plain helper functions that clean the version and model, join the fields and make install ids.
 * The fixture tests then run MelvoraDeviceHeader's coroutines through runTask or TaskProbe, with
 * the install id kept in a temporary preferences file, so what one header stores can be read back
 * directly or by a second header. The last test replaces the system clock with a fake one to step
 * through the timeouts.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "FakeClock.h"
#include "MelvoraTestSupport.h"
#include "RunTask.h"
#include "melvora/MelvoraDevice.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    TEST(MelvoraDeviceSanitizeTest, appVersion)
    {
        // A leading lower-case v, outer spaces and a +build suffix are dropped, while text that
        // does not start as a version gives nullopt. The nine-part input is 17 characters long and
        // comes back as 15, ending on a digit and not on a dot.
        const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
            { u"v2.4.1"_s, u"2.4.1"_s },
            { u" 2.4.1+87 "_s, u"2.4.1"_s },
            { u"1.2."_s, u"1.2"_s },
            { u"V 2.0"_s, std::nullopt },
            { u"beta"_s, std::nullopt },
            { u"1.2.3.4.5.6.7.8.9"_s, u"1.2.3.4.5.6.7.8"_s },
            { std::nullopt, std::nullopt },
            { u""_s, std::nullopt },
        };
        for (const auto &[input, expected] : cases)
            EXPECT_EQ(sanitizeMelvoraAppVersion(input), expected) << input.value_or(u"<absent>"_s).toStdString();
    }

    TEST(MelvoraDeviceSanitizeTest, model)
    {
        // The semicolon has to go because it separates the header's fields. It is removed without
        // leaving a space, whereas runs of whitespace shrink to one.
        EXPECT_EQ(sanitizeMelvoraDeviceModel(u" MacBook  Pro;(14-inch,  2023)\n"_s), u"MacBook Pro(14-inch, 2023)"_s);
        EXPECT_EQ(sanitizeMelvoraDeviceModel(u"苹果电脑"_s), QString());
        // 70 characters with the space at position 64: a cut there would end in that space, so the
        // 63 letters expected show that the end is trimmed after cutting.
        const QString seventy = QString(63, u'a') + u' ' + QString(6, u'b');
        EXPECT_EQ(sanitizeMelvoraDeviceModel(seventy), QString(63, u'a'));
        // A candidate that cleans to an empty string is passed over just like an absent one, so
        // the third entry wins.
        EXPECT_EQ(pickMelvoraDeviceModel({ std::nullopt, u"苹果"_s, u"Mac14,5"_s }), u"Mac14,5"_s);
        EXPECT_EQ(pickMelvoraDeviceModel({ std::nullopt }), QString());
    }

    TEST(MelvoraDeviceSanitizeTest, headerFormat)
    {
        const QString id(32, u'a');
        // A missing version drops its separator too, but an empty model keeps its place:
        // "macos;;1" still has the version in the fifth field.
        EXPECT_EQ(formatMelvoraDeviceHeader(u"2.4.1"_s, id, u"Mac"_s), u"v1;"_s + id + u";macos;Mac;2.4.1"_s);
        EXPECT_EQ(formatMelvoraDeviceHeader(std::nullopt, id, u"Mac"_s), u"v1;"_s + id + u";macos;Mac"_s);
        EXPECT_EQ(formatMelvoraDeviceHeader(std::nullopt, id, QString()), u"v1;"_s + id + u";macos;"_s);
        EXPECT_EQ(formatMelvoraDeviceHeader(u"1"_s, id, QString()), u"v1;"_s + id + u";macos;;1"_s);
    }

    TEST(MelvoraInstallIdTest, freshIdsAreLowerHex)
    {
        const QString first = newMelvoraInstallId();
        EXPECT_TRUE(isValidMelvoraInstallId(first)) << first.toStdString();
        EXPECT_NE(first, newMelvoraInstallId());
        // Upper-casing leaves digits alone, so zeros are turned into A as well; an id of digits
        // alone would otherwise come through unchanged and still be valid.
        EXPECT_FALSE(isValidMelvoraInstallId(first.toUpper().replace(u'0', u'A') + QString()));
        EXPECT_FALSE(isValidMelvoraInstallId(std::nullopt));
        EXPECT_FALSE(isValidMelvoraInstallId(first + u'0'));
    }

    class MelvoraDeviceHeaderTest : public testing::Test
    {
    protected:
        // Members are built from top to bottom: the directory must exist before the preferences
        // path is formed, and the header needs both preferences and source. Destruction runs the
        // other way, so the directory goes last.
        QTemporaryDir dir;
        Preferences preferences { dir.filePath(u"prefs.json"_s) };
        FixedDeviceSource source;
        MelvoraDeviceHeader header { preferences, source, Clock::system() };
    };

    TEST_F(MelvoraDeviceHeaderTest, upperCaseStoredIdIsReplacedAndKept)
    {
        // The right length and hex digits, but in upper case, which the id check refuses.
        runTask(preferences.setString(u"melvora_install_id"_s, u"ABCDEF0123456789ABCDEF0123456789"_s));
        const auto value = runTask(header.value());
        ASSERT_TRUE(value);
        const QString id = value->section(u';', 1, 1);
        EXPECT_TRUE(isValidMelvoraInstallId(id));
        EXPECT_EQ(preferences.getString(u"melvora_install_id"_s), id);
        EXPECT_EQ(*value, u"v1;"_s + id + u";macos;MacBook Pro (14-inch, 2023);2.4.1"_s);

        // A new process reads the same id.
        FixedDeviceSource otherSource;
        // Shares only the preferences with the first header, so an equal value proves that the id
        // was stored and not just cached in the object.
        MelvoraDeviceHeader again { preferences, otherSource, Clock::system() };
        EXPECT_EQ(runTask(again.value()), value);
    }

    TEST_F(MelvoraDeviceHeaderTest, concurrentFirstUsesShareOneId)
    {
        // Both tasks start before either is waited for. If each made its own id, the two values
        // would differ, or the stored id would match only one of them.
        TaskProbe<std::optional<QString>> first(header.value());
        TaskProbe<std::optional<QString>> second(header.value());
        ASSERT_TRUE(TestWait::until([&] { return first.done() && second.done(); }));
        ASSERT_TRUE(first.value() && *first.value());
        EXPECT_EQ(*first.value(), *second.value());
        EXPECT_EQ(preferences.getString(u"melvora_install_id"_s), first.value()->value().section(u';', 1, 1));
    }

    TEST_F(MelvoraDeviceHeaderTest, onlyOwnHttpsUrlsGetTheHeader)
    {
        // The refused URLs must come before the accepted one, which creates the id and would make
        // the containsKey check below fail.
        EXPECT_TRUE(runTask(header.headersFor(u"http://sub.melvora.com/s/1"_s)).isEmpty());
        EXPECT_TRUE(runTask(header.headersFor(u"https://cdn.example/s/1"_s)).isEmpty());
        EXPECT_FALSE(preferences.containsKey(u"melvora_install_id"_s)); // nothing loaded for them
        const HttpHeaders own = runTask(header.headersFor(u"https://x.melvora.xyz/s/1"_s));
        ASSERT_EQ(own.size(), 1);
        EXPECT_EQ(own.first().first, "X-MW-Device");
        // The same host was refused above; listing it as an extra host admits it, and the
        // comparison ignores case.
        EXPECT_EQ(runTask(header.headersFor(u"https://CDN.example/s/1"_s, { u"cdn.example"_s })).size(), 1);
    }

    /// A Mac that never describes itself.
    class SilentDeviceSource final : public IMelvoraDeviceSource
    {
    public:
        QString osVersionString() const override { return u"macOS 14.4 (23E214)"_s; }
        QCoro::Task<std::optional<MacModel>> macModel() override
        {
            // Nothing completes m_never, so the coroutine stays suspended here and the co_return
            // below only gives the function its result type.
            co_await m_never;
            co_return std::nullopt;
        }
        QCoro::Task<std::optional<QString>> appVersion() override
        {
            co_await m_never;
            co_return std::nullopt;
        }

    private:
        Completer<> m_never;
    };

    TEST_F(MelvoraDeviceHeaderTest, unansweredDeviceQuestionsFallBackAfterThreeSeconds)
    {
        FakeClock clock;
        SilentDeviceSource silent;
        MelvoraDeviceHeader slow { preferences, silent, clock };
        TaskProbe<std::optional<QString>> probe(slow.value());
        // The timer has to be registered before the clock moves, or the advance would not count
        // towards it.
        ASSERT_TRUE(TestWait::until([&] { return clock.pendingTimers() > 0; }));
        clock.advance(2999ms);
        EXPECT_FALSE(probe.done());
        clock.advance(1ms);
        // Accepts either outcome: a second question may have started a timer of its own, which the
        // next advance runs out, or the value may already be there.
        ASSERT_TRUE(TestWait::until([&] { return clock.pendingTimers() > 0 || probe.done(); }));
        clock.advance(3s);
        ASSERT_TRUE(TestWait::until([&] { return probe.done(); }));
        ASSERT_TRUE(probe.value() && *probe.value());
        EXPECT_TRUE(probe.value()->value().endsWith(u";macos;macOS 14.4 (23E214)"_s))
            << probe.value()->value().toStdString();
    }
}
