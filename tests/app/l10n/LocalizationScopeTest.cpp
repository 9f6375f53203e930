/*
 * Feeds a LocalizationScope system locales and a language setting, then reads the outcome back
 * from the process-wide state in Messages and AppLocalizations. The fixture installs small test
 * catalogs and loads zh_Hant_TW, which has no catalog of its own, so English text shows until a
 * scope resolves a locale that has one. Reloads are counted through the languageLoaded signal. Two
 * tests look at Qt's own texts and are skipped where the Russian Qt catalog is not installed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QSignalSpy>

#include "L10nFixtureCatalogs.h"
#include "Wait.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"
#include "l10n/ui/LocalizationScope.h"

using namespace Qt::StringLiterals;

namespace
{
    // A widget that re-reads its text when the language changes, as screens do.
    class RetranslatingLabel final : public QLabel
    {
    public:
        explicit RetranslatingLabel(QWidget *parent = nullptr)
            : QLabel(parent)
        {
            // A language change event announces later changes only, so the text for the language
            // already loaded has to be set here.
            retranslate();
        }

        int changes = 0;

    protected:
        void changeEvent(QEvent *event) override
        {
            if (event->type() == QEvent::LanguageChange) {
                ++changes;
                retranslate();
            }
            QLabel::changeEvent(event);
        }

    private:
        void retranslate() { setText(AppLocalizations::current().ruleActionAndDesc()); }
    };

    // QCoreApplication::translate returns the source text when no installed translator knows it.
    // "Cancel" therefore means that no Qt translation is in force, and "Отмена" that the Russian
    // one is.
    QString qtCancel()
    {
        return QCoreApplication::translate("QPlatformTheme", "Cancel");
    }

    bool qtTranslationsInstalled()
    {
        return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_ru.qm"_s);
    }

    class LocalizationScopeTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Messages::resetForTesting(L10nFixtureCatalogs::source());
            // What the start-up does before any widget exists: the system's first
            // preferred locale, unresolved.
            AppLocalizations::load(Locale(u"zh"_s, u"Hant"_s, u"TW"_s));
        }

        // Messages is shared by the whole process, so the fixture catalogs are taken out again for
        // the tests that follow.
        void TearDown() override { Messages::resetForTesting(); }
    };

    TEST_F(LocalizationScopeTest, StartUpTextIsEnglishUntilTheScopeLoadsTheResolvedLocale)
    {
        EXPECT_EQ(AppLocalizations::current().ruleActionAndDesc(), u"Logical rule AND"_s);

        LocalizationScope scope;
        scope.setSystemPreferredLocales({ Locale(u"zh"_s, u"Hant"_s, u"TW"_s), Locale(u"en"_s) });
        // zh_Hant_TW has no catalog, but without its region it matches zh_Hant, so the English
        // entry behind it is not used.
        EXPECT_EQ(scope.resolvedLocale().toString(), u"zh_Hant"_s);
        EXPECT_EQ(Messages::currentLocaleName(), u"zh_Hant"_s);
        EXPECT_EQ(AppLocalizations::current().ruleActionAndDesc(), u"邏輯規則 AND"_s);
    }

    TEST_F(LocalizationScopeTest, ALoadInBetweenIsReplacedByTheResolvedLocale)
    {
        // The scope comes first, then the start-up loads the system's first
        // language unresolved, then the settings reach the scope.
        LocalizationScope scope;
        scope.setSystemPreferredLocales({ Locale(u"zh"_s, u"Hant"_s, u"TW"_s) });
        // Goes past the scope: the global locale is now zh_Hant_TW, while the scope's own result
        // is still zh_Hant.
        AppLocalizations::load(Locale(u"zh"_s, u"Hant"_s, u"TW"_s));
        ASSERT_EQ(AppLocalizations::current().ruleActionAndDesc(), u"Logical rule AND"_s);
        QSignalSpy loaded(&scope, &LocalizationScope::languageLoaded);

        // The same setting as before (none): the scope loads the resolved locale again.
        scope.setLanguageSetting(QString());
        EXPECT_EQ(Messages::currentLocaleName(), u"zh_Hant"_s);
        EXPECT_EQ(AppLocalizations::current().ruleActionAndDesc(), u"邏輯規則 AND"_s);

        // Choosing the language that resolves to the same locale after another load.
        AppLocalizations::load(Locale(u"en"_s));
        scope.setLanguageSetting(u"zh_Hant"_s);
        EXPECT_EQ(AppLocalizations::current().ruleActionAndDesc(), u"邏輯規則 AND"_s);
        // One reload for the empty setting and one for zh_Hant. The scope resolved to zh_Hant all
        // along, so comparing only its own old and new result would load nothing here; the current
        // global locale counts too.
        EXPECT_EQ(loaded.count(), 2);
    }

    TEST_F(LocalizationScopeTest, SettingOverridesTheSystemAndEmptyFollowsItAgain)
    {
        LocalizationScope scope;
        scope.setSystemPreferredLocales({ Locale(u"ja"_s, {}, u"JP"_s) });
        EXPECT_EQ(Messages::currentLocaleName(), u"ja"_s);

        scope.setLanguageSetting(u"ru"_s);
        EXPECT_EQ(Messages::currentLocaleName(), u"ru"_s);
        scope.setLanguageSetting(u"zh_CN"_s);
        EXPECT_EQ(scope.resolvedLocale().toString(), u"zh_CN"_s);
        // The system list is not passed again, so the scope must have kept it while the setting
        // was in force.
        scope.setLanguageSetting(QString());
        EXPECT_EQ(Messages::currentLocaleName(), u"ja"_s);
    }

    TEST_F(LocalizationScopeTest, LoadsOnlyWhenTheResolvedLocaleChanges)
    {
        LocalizationScope scope;
        scope.setSystemPreferredLocales({ Locale(u"en"_s, {}, u"US"_s) });
        QSignalSpy loaded(&scope, &LocalizationScope::languageLoaded);
        // en_US and en_GB both resolve to en, and so does the explicit setting: three inputs, one
        // locale, no reload.
        scope.setSystemPreferredLocales({ Locale(u"en"_s, {}, u"GB"_s) });
        scope.setLanguageSetting(u"en"_s);
        EXPECT_EQ(loaded.count(), 0);
        scope.setLanguageSetting(u"ru"_s);
        ASSERT_EQ(loaded.count(), 1);
        EXPECT_EQ(loaded.at(0).at(0).toString(), u"ru"_s);
    }

    TEST_F(LocalizationScopeTest, OpenWidgetsRetranslate)
    {
        LocalizationScope scope;
        scope.setSystemPreferredLocales({ Locale(u"en"_s) });
        RetranslatingLabel window;
        auto *child = new RetranslatingLabel(&window);
        window.show();
        ASSERT_EQ(child->text(), u"Logical rule AND"_s);

        scope.setLanguageSetting(u"ru"_s);
        EXPECT_TRUE(TestWait::until([&] { return child->text() == u"Логическое правило И"_s; }));
        // Needs no wait of its own: a QWidget handles a language change itself before passing it
        // on to its children, so once the child is Russian the window is too.
        EXPECT_EQ(window.text(), u"Логическое правило И"_s);

        scope.setLanguageSetting(u"en"_s);
        EXPECT_TRUE(TestWait::until([&] { return window.text() == u"Logical rule AND"_s; }));
        EXPECT_TRUE(TestWait::until([&] { return child->text() == u"Logical rule AND"_s; }));
    }

    TEST_F(LocalizationScopeTest, InstallsQtsOwnTranslations)
    {
        if (!qtTranslationsInstalled())
            GTEST_SKIP() << "Qt translations are not installed";
        LocalizationScope scope;
        scope.setSystemPreferredLocales({ Locale(u"en"_s) });
        EXPECT_EQ(qtCancel(), u"Cancel"_s);

        scope.setLanguageSetting(u"ru"_s);
        EXPECT_EQ(qtCancel(), u"Отмена"_s);
        scope.setLanguageSetting(u"zh_Hant"_s);
        // The two Chinese texts are compared with each other below; they would be equal if both
        // settings led to the same Qt catalog.
        const QString traditional = QCoreApplication::translate("QPlatformTheme", "Save");
        scope.setLanguageSetting(u"zh_CN"_s);
        const QString simplified = QCoreApplication::translate("QPlatformTheme", "Save");
        EXPECT_NE(traditional, u"Save"_s);
        EXPECT_NE(simplified, u"Save"_s);
        EXPECT_NE(traditional, simplified);

        // The Chinese translator has to be gone after this, since translate() would go on finding
        // its text.
        scope.setLanguageSetting(u"en"_s);
        EXPECT_EQ(qtCancel(), u"Cancel"_s);
    }

    TEST_F(LocalizationScopeTest, DestroyingTheScopeRemovesQtsTranslations)
    {
        if (!qtTranslationsInstalled())
            GTEST_SKIP() << "Qt translations are not installed";
        {
            // The block ends the scope's life before the last check. No system list is given; the
            // setting alone decides.
            LocalizationScope scope;
            scope.setLanguageSetting(u"ru"_s);
            EXPECT_EQ(qtCancel(), u"Отмена"_s);
        }
        EXPECT_EQ(qtCancel(), u"Cancel"_s);
    }
}
