/*
 * Pins down what the Utils helpers return for labels, versions, download names, locales, release
 * notes, addresses, ids, dated file names, random text and key presses. Helpers with a fixed
 * answer are compared with literal results, often from a table. Generated ids and random text have
 * no fixed answer, so their form and bounds are checked over repeated calls. The dated names take
 * their day from a FakeClock handed to the helper.
 */
#include "common/Utils.h"

#include "FakeClock.h"

#include <QRegularExpression>
#include <QSet>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
    class OverwriteLabelTest : public testing::TestWithParam<std::pair<QString, QString>>
    {
    };

    TEST_P(OverwriteLabelTest, RaisesOrAddsTheCounter)
    {
        EXPECT_EQ(Utils::getOverwriteLabel(GetParam().first), GetParam().second);
    }

    // A number in brackets at the very end is raised by one, and other text gets (1) appended. So
    // x (3) y becomes x (3) y(1), because its number is not at the end. Leading zeros are lost:
    // 007 becomes 8.
    INSTANTIATE_TEST_SUITE_P(Labels, OverwriteLabelTest,
        testing::Values(std::pair { u"Home"_s, u"Home(1)"_s }, std::pair { u"Home(1)"_s, u"Home(2)"_s },
            std::pair { u"Work(7)"_s, u"Work(8)"_s }, std::pair { u"Work(99)"_s, u"Work(100)"_s },
            std::pair { u"Home(100)"_s, u"Home(101)"_s }, std::pair { u"(5)"_s, u"(6)"_s },
            std::pair { u"x(0)"_s, u"x(1)"_s }, std::pair { u"x (3) y"_s, u"x (3) y(1)"_s },
            std::pair { u"x(007)"_s, u"x(8)"_s }, std::pair { u""_s, u"(1)"_s },
            // The counter must end the text: a line break after it is not the end.
            std::pair { u"a(1)\n"_s, u"a(1)\n(1)"_s },
            // Past 64 bits the counter still grows instead of failing.
            std::pair { u"a(99999999999999999999)"_s, u"a(100000000000000000000)"_s }));

    struct VersionCase
    {
        QString a;
        QString b;
        int sign;
    };

    class CompareVersionsTest : public testing::TestWithParam<VersionCase>
    {
    };

    TEST_P(CompareVersionsTest, ComparesNumerically)
    {
        const auto result = Utils::compareVersions(GetParam().a, GetParam().b);
        // Reading *result is undefined when it holds an error, so the test has to stop here in
        // that case.
        ASSERT_TRUE(result.has_value()) << result.error().toStdString();
        // Reduces the result to 1, 0 or -1, so the helper may return a difference of any size: 7
        // gives 1 - 0 = 1.
        EXPECT_EQ((*result > 0) - (*result < 0), GetParam().sign);
    }

    // Pieces compare as numbers, so 10 beats 9 although it sorts first as text. A missing third
    // piece counts as 0, a fourth is ignored, and the number after the plus sign breaks a tie,
    // where having none is older than having 1.
    INSTANTIATE_TEST_SUITE_P(Versions, CompareVersionsTest,
        testing::Values(VersionCase { u"1.2.10"_s, u"1.2.9"_s, 1 }, VersionCase { u"1.2"_s, u"1.2.0"_s, 0 },
            VersionCase { u"1.2.3+4"_s, u"1.2.3+10"_s, -1 }, VersionCase { u"1.2.3"_s, u"1.2.3+1"_s, -1 },
            VersionCase { u"2"_s, u"1.9.9"_s, 1 }, VersionCase { u"1.0.0+2"_s, u"1.0.0+2"_s, 0 },
            VersionCase { u"1.10.0"_s, u"1.9.9"_s, 1 }, VersionCase { u"1.2.3.9"_s, u"1.2.3.1"_s, 0 }));

    TEST(CompareVersionsErrorTest, NonNumericPieceIsAnError)
    {
        for (const auto &[a, b] : { std::pair { u"1.2.3-beta"_s, u"1.0.0"_s }, std::pair { u"1.0.0"_s, u"1.x"_s },
                 std::pair { u""_s, u"1"_s }, std::pair { u"1.0+rc"_s, u"1"_s } })
            EXPECT_FALSE(Utils::compareVersions(a, b).has_value()) << a.toStdString() << " " << b.toStdString();
    }

    TEST(DispositionTest, FileNames)
    {
        using Utils::getFileNameForDisposition;
        EXPECT_EQ(getFileNameForDisposition(u"attachment; filename*=UTF-8''my%20profile.yaml"_s), u"my profile.yaml"_s);
        // The extended form wins although the plain name comes first, and its escapes are UTF-8
        // bytes: E7 BE 8E together make one character.
        EXPECT_EQ(getFileNameForDisposition(u"attachment; filename=\"plain.yaml\"; filename*=UTF-8''%E7%BE%8E.yaml"_s),
            u"美.yaml"_s);
        EXPECT_EQ(getFileNameForDisposition(u"attachment; filename=\"a; b.yaml\""_s), u"a; b.yaml"_s);
        EXPECT_EQ(getFileNameForDisposition(u"attachment; FILENAME=sub.yaml"_s), u"sub.yaml"_s);
        // Without the charset and the two quote marks the extended value is passed over, and the
        // plain name is taken.
        EXPECT_EQ(getFileNameForDisposition(u"attachment; filename*=broken.yaml; filename=fallback.yaml"_s),
            u"fallback.yaml"_s);
        EXPECT_EQ(getFileNameForDisposition(u"attachment"_s), std::nullopt);
        EXPECT_EQ(getFileNameForDisposition(u"attachment; size=3"_s), std::nullopt);
        EXPECT_EQ(getFileNameForDisposition(std::nullopt), std::nullopt);
    }

    TEST(LocaleForStringTest, Pieces)
    {
        EXPECT_EQ(Utils::getLocaleForString(u"zh_Hans_CN"_s), Locale(u"zh"_s, u"Hans"_s, u"CN"_s));
        EXPECT_EQ(Utils::getLocaleForString(u"zh_Hant"_s), Locale(u"zh"_s, u"Hant"_s));
        // The second of two pieces can be a script or a country: Hant above lands in the script
        // place, CN in the country place with the script left empty.
        EXPECT_EQ(Utils::getLocaleForString(u"zh_CN"_s), Locale(u"zh"_s, {}, u"CN"_s));
        EXPECT_EQ(Utils::getLocaleForString(u"en"_s), Locale(u"en"_s));
        // Empty text still gives a locale, one with an empty language; a missing text or four
        // pieces give none.
        EXPECT_EQ(Utils::getLocaleForString(u""_s), Locale(QString()));
        EXPECT_EQ(Utils::getLocaleForString(u"a_b_c_d"_s), std::nullopt);
        EXPECT_EQ(Utils::getLocaleForString(std::nullopt), std::nullopt);
    }

    TEST(ReleaseBodyTest, Items)
    {
        EXPECT_THAT(Utils::parseReleaseBody(u"## 1.2.0\n- Fix A\n-  Add B\n- "_s), ElementsAre(u"Fix A"_s, u"Add B"_s));
        // The white space after the dash may be a line break, so the text of the next line becomes
        // the item.
        EXPECT_THAT(Utils::parseReleaseBody(u"- \nC"_s), ElementsAre(u"C"_s));
        EXPECT_THAT(Utils::parseReleaseBody(u"- Fix A\r\n- Fix B\r\n"_s), ElementsAre(u"Fix A"_s, u"Fix B"_s));
        EXPECT_THAT(Utils::parseReleaseBody(u""_s), IsEmpty());
        EXPECT_THAT(Utils::parseReleaseBody(u"-no blank\n--"_s), IsEmpty());
        EXPECT_THAT(Utils::parseReleaseBody(std::nullopt), IsEmpty());
    }

    TEST(LocalIpAddressTest, PrefersWifiThenIPv4)
    {
        const QHostAddress v6(u"fd00::5"_s);
        const QHostAddress wired(u"10.0.0.2"_s);
        const QHostAddress wifi(u"192.168.1.9"_s);
        using I = Utils::InterfaceAddresses;
        EXPECT_EQ(
            Utils::pickLocalIpAddress({ I { u"en1"_s, { wired } }, I { u"en0"_s, { v6, wifi } } }), wifi.toString());
        // An en0 without addresses does not end the search; the IPv4 address of en5 then beats the
        // IPv6 one that comes earlier.
        EXPECT_EQ(
            Utils::pickLocalIpAddress({ I { u"en0"_s, {} }, I { u"utun1"_s, { v6 } }, I { u"en5"_s, { wired } } }),
            wired.toString());
        EXPECT_EQ(Utils::pickLocalIpAddress({ I { u"utun1"_s, { v6 } } }), v6.toString());
        EXPECT_EQ(Utils::pickLocalIpAddress({ I { u"en0"_s, {} } }), u""_s);
        EXPECT_EQ(Utils::pickLocalIpAddress({}), u""_s);
    }

    TEST(UtilsIdsTest, IdsAndUuids)
    {
        static const QRegularExpression idForm(u"^[0-9]{16,}[a-z]{8}$"_s);
        // The 4 that opens the third group is the UUID version, and the first digit of the fourth
        // group carries the variant, hence 8, 9, a or b.
        static const QRegularExpression uuidForm(
            u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
        QSet<QString> ids;
        for (int i = 0; i < 50; ++i) {
            const QString id = Utils::id();
            EXPECT_TRUE(idForm.match(id).hasMatch()) << id.toStdString();
            ids.insert(id);
            EXPECT_TRUE(uuidForm.match(Utils::uuidV4()).hasMatch());
        }
        // A set keeps one copy of equal texts, so a repeated id would leave fewer than 50.
        EXPECT_EQ(ids.size(), 50);
    }

    TEST(UtilsFileNamesTest, CarryTheLocalDate)
    {
        // One minute before midnight local time: at five hours behind UTC, a date taken in UTC
        // would already read 2026-12-16.
        FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(23, 59)));
        EXPECT_EQ(Utils::getBackupFileName(clock), u"美沃 melvora_backup_2026-12-15.zip"_s);
        EXPECT_EQ(Utils::logFile(clock), u"美沃 melvora_2026-12-15.log"_s);
    }

    TEST(RandomStringTest, LengthAndAlphabet)
    {
        for (int i = 0; i < 20; ++i) {
            const QString text = Utils::generateRandomString();
            EXPECT_GE(text.size(), 20);
            EXPECT_LE(text.size(), 200);
            for (const QChar c : text) {
                const bool cjk = c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5;
                const bool ascii = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
                ASSERT_TRUE(cjk || ascii) << int(c.unicode());
            }
        }
    }

    TEST(ControlSingleActivatorTest, PrimaryModifierAloneWithRepeats)
    {
        const Utils::SingleActivator close = Utils::controlSingleActivator(Qt::Key_W);
        EXPECT_EQ(close.key, Qt::Key_W);
        EXPECT_EQ(close.modifiers, Qt::KeyboardModifiers(Qt::ControlModifier));

        struct Press
        {
            int key;
            Qt::KeyboardModifiers modifiers;
            bool autoRepeat;
            bool accepted;
        };
        for (const Press &press : {
                 // Auto-repeat makes no difference and the keypad flag is ignored, while an extra
                 // Shift or Alt, a missing Control, Meta in its place or another key is refused.
                 Press { Qt::Key_W, Qt::ControlModifier, false, true },
                 Press { Qt::Key_W, Qt::ControlModifier, true, true },
                 Press { Qt::Key_W, Qt::ControlModifier | Qt::KeypadModifier, false, true },
                 Press { Qt::Key_W, Qt::NoModifier, false, false },
                 Press { Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false, false },
                 Press { Qt::Key_W, Qt::ControlModifier | Qt::AltModifier, false, false },
                 Press { Qt::Key_W, Qt::MetaModifier, false, false },
                 Press { Qt::Key_Q, Qt::ControlModifier, false, false },
             }) {
            EXPECT_EQ(close.accepts(press.key, press.modifiers, press.autoRepeat), press.accepted)
                << press.key << " " << press.modifiers.toInt() << " " << press.autoRepeat;
        }
    }
}
