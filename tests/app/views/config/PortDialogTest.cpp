/*
 * Tests the port dialog in two ways: its static validation over a table of texts, and the open
 * dialog through submit and reset. A dialog reads the ports from the container when it opens, so
 * tests set the ports first, then open the dialog, fill in fields and act. Whether it closed is
 * reported through a callback into the fixture, and the stored config shows what was written.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPointer>

#include "ActionHarness.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "models/PatchClashConfig.h"
#include "views/config/PortDialog.h"

using namespace Qt::StringLiterals;

namespace
{
    // Builds the texts in the field order of PortDialog::Texts: mixed, port, socks, redir, tproxy.
    // The last four default to "0", which means off, so a case only spells out the fields it is
    // about.
    PortDialog::Texts portTexts(const char16_t *mixed, const char16_t *port = u"0", const char16_t *socks = u"0",
        const char16_t *redir = u"0", const char16_t *tproxy = u"0")
    {
        return { QString::fromUtf16(mixed), QString::fromUtf16(port), QString::fromUtf16(socks),
            QString::fromUtf16(redir), QString::fromUtf16(tproxy) };
    }

    class PortDialogTest : public WidgetTestSupport::WindowTest
    {
    protected:
        PortDialogTest() { texts = AppLocalizations::load(Locale(u"en"_s)); }

        PortDialog *openDialog()
        {
            auto *dialog = new PortDialog(*h.container);
            // Registered before open, so that a close cannot be missed. The value passed on
            // closing is ignored; only the fact counts.
            dialog->onClosed(window.get(), [this](const QVariant &) { closed = true; });
            dialog->open(window.get());
            return dialog;
        }

        [[nodiscard]] PatchClashConfig config() const { return h.container->read(patchClashConfigProvider); }

        ActionHarness h;
        AppLocalizations texts = AppLocalizations::current();
        // Set by the callback alone and not reset, which is enough because each test opens a
        // single dialog.
        bool closed = false;
    };

    // The field named in a case is the one judged; the other texts matter only for conflicts.
    // Ports are compared as numbers after trimming, so "07890" and " 7890" both clash with "7890",
    // and the clash is reported on either field. A 0 turns an extra port off and does not conflict
    // even when all four are 0, but the mixed port must lie in the range.
    TEST_F(PortDialogTest, validationTable)
    {
        using F = PortDialog::Field;
        // An empty optional is the validator's way of saying that there is no error.
        const std::optional<QString> ok;
        const struct
        {
            const char *name;
            PortDialog::Texts texts;
            F field;
            std::optional<QString> expected;
        } cases[] = {
            { "1024 is the lowest", portTexts(u"1024"), F::mixedPort, ok },
            { "49151 is the highest", portTexts(u"49151"), F::mixedPort, ok },
            { "1023 is refused", portTexts(u"1023"), F::mixedPort, u"Mixed Port must be between 1024 and 49151"_s },
            { "49152 is refused", portTexts(u"49152"), F::mixedPort, u"Mixed Port must be between 1024 and 49151"_s },
            { "1023 in another field", portTexts(u"7890", u"0", u"1023"), F::socksPort,
                u"Socks Port must be between 1024 and 49151"_s },
            { "49152 in another field", portTexts(u"7890", u"0", u"0", u"0", u"49152"), F::tproxyPort,
                u"Tproxy Port must be between 1024 and 49151"_s },
            { "0 is off for the extra ports", portTexts(u"7890", u"0", u"0", u"0", u"0"), F::redirPort, ok },
            { "0 is not a mixed port", portTexts(u"0"), F::mixedPort, u"Mixed Port must be between 1024 and 49151"_s },
            { "empty", portTexts(u""), F::mixedPort, u"Mixed Port cannot be empty"_s },
            { "blanks only are not a number", portTexts(u"  "), F::mixedPort, u"Mixed Port must be a number"_s },
            { "a letter", portTexts(u"78a0"), F::mixedPort, u"Mixed Port must be a number"_s },
            { "blanks around a number", portTexts(u" 7890 "), F::mixedPort, ok },
            { "the same number twice", portTexts(u"7890", u"7890"), F::mixedPort, texts.portConflictTip() },
            { "the other side of it", portTexts(u"7890", u"7890"), F::port, texts.portConflictTip() },
            { "a leading zero still conflicts", portTexts(u"07890", u"7890"), F::mixedPort, texts.portConflictTip() },
            { "blanks still conflict", portTexts(u"7890", u" 7890"), F::mixedPort, texts.portConflictTip() },
            { "no conflict once the other is 0", portTexts(u"7890", u"0"), F::mixedPort, ok },
        };
        for (const auto &c : cases)
            EXPECT_EQ(PortDialog::validate(c.texts, c.field), c.expected) << c.name;
    }

    TEST_F(PortDialogTest, submitWritesAllFivePortsInOneUpdate)
    {
        // Stored before the dialog opens, because the fields take their text from the config at
        // that point.
        h.container->notifier(patchClashConfigProvider).update([](PatchClashConfig c) {
            c.mixedPort = 7890;
            c.socksPort = 7891;
            return c;
        });
        int changes = 0;
        // Starts listening after the ports above were stored, so that only changes made by the
        // dialog are counted. The returned handle is kept for the rest of the test.
        auto follow
            = h.container->listen(patchClashConfigProvider, nullptr, [&](const PatchClashConfig &) { ++changes; });
        PortDialog *dialog = openDialog();
        EXPECT_FALSE(dialog->isMore());
        EXPECT_TRUE(dialog->field(PortDialog::socksPort)->isHidden());
        EXPECT_EQ(dialog->field(PortDialog::socksPort)->text(), u"7891"_s);
        // The blanks are part of the check: " 8000 " has to be stored as 8000.
        dialog->field(PortDialog::mixedPort)->setText(u" 8000 "_s);
        dialog->submit();
        ASSERT_TRUE(TestWait::until([&] { return closed; }));
        EXPECT_EQ(config().mixedPort, 8000);
        EXPECT_EQ(config().socksPort, 7891) << "hidden fields are written as read";
        // Five separate writes would notify listeners with a half-changed set of ports in between.
        EXPECT_EQ(changes, 1);
    }

    TEST_F(PortDialogTest, aFailingHiddenFieldOpensMoreAndWritesNothing)
    {
        // A QPointer turns null if the dialog is deleted, so a dialog that closed by mistake fails
        // the ASSERT below instead of being read after deletion.
        QPointer<PortDialog> dialog = openDialog();
        // Opens the extra fields, enters a port below 1024 and folds them away again, which leaves
        // a bad value in a field the user cannot see.
        dialog->toggleMore();
        dialog->field(PortDialog::redirPort)->setText(u"80"_s);
        dialog->toggleMore();
        ASSERT_TRUE(dialog->field(PortDialog::redirPort)->isHidden());
        dialog->submit();
        // Gives a close that was only queued the chance to run before the test checks that none
        // happened.
        QCoreApplication::processEvents();
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(closed);
        EXPECT_TRUE(dialog->isMore()) << "the failing field is shown";
        EXPECT_FALSE(dialog->field(PortDialog::redirPort)->isHidden());
        EXPECT_EQ(dialog->field(PortDialog::redirPort)->errorText(), u"Redir Port must be between 1024 and 49151"_s);
        // The port was never set in this test, so it must still be 0 and not the 80 that was
        // typed.
        EXPECT_EQ(config().redirPort, 0);
    }

    // Goes through the question twice: declining keeps both the dialog and the ports, confirming
    // writes the defaults and closes the dialog.
    TEST_F(PortDialogTest, resetAsksThenWritesTheDefaults)
    {
        h.container->notifier(patchClashConfigProvider).update([](PatchClashConfig c) {
            c.mixedPort = 7890;
            c.port = 7892;
            c.redirPort = 7893;
            return c;
        });
        PortDialog *dialog = openDialog();
        dialog->resetButton()->click();
        QAbstractButton *cancel = nullptr;
        // The question appears some time after the click, so its button is polled for by name in
        // the whole window.
        ASSERT_TRUE(TestWait::until([&] {
            cancel = window->findChild<QAbstractButton *>(u"messageCancelButton"_s);
            return cancel && cancel->isVisible();
        }));
        cancel->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(closed) << "declining leaves the dialog open";
        EXPECT_EQ(config().mixedPort, 7890);

        // Waits until the first question is gone; otherwise the search for the confirm button
        // could find the one in the old box.
        ASSERT_TRUE(TestWait::until([&] { return !window->findChild<QAbstractButton *>(u"messageCancelButton"_s); }));
        dialog->resetButton()->click();
        QAbstractButton *confirm = nullptr;
        ASSERT_TRUE(TestWait::until([&] {
            confirm = window->findChild<QAbstractButton *>(u"messageConfirmButton"_s);
            return confirm && confirm->isVisible();
        }));
        confirm->click();
        ASSERT_TRUE(TestWait::until([&] { return closed; }));
        // All five ports are checked: the three set above have to return to their defaults, and
        // the two left alone must stay at 0.
        const PatchClashConfig reset = config();
        EXPECT_EQ(reset.mixedPort, 27890);
        EXPECT_EQ(reset.port, 0);
        EXPECT_EQ(reset.socksPort, 0);
        EXPECT_EQ(reset.redirPort, 0);
        EXPECT_EQ(reset.tproxyPort, 0);
    }
}
