#pragma once

#include <gtest/gtest.h>

#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"

namespace catalogtest
{
    /// Loads one locale's messages for each test, and forgets every registered
    /// catalog around it so tests stay independent.
    class LocaleMessagesTest : public ::testing::Test
    {
    protected:
        explicit LocaleMessagesTest(Locale locale)
            : m_locale(std::move(locale))
        {
        }
        void SetUp() override
        {
            Messages::resetForTesting();
            m_l = AppLocalizations::load(m_locale);
        }
        void TearDown() override { Messages::resetForTesting(); }

        Locale m_locale;
        AppLocalizations m_l;
    };
}
