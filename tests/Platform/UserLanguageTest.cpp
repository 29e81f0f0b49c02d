/*
 * Checks how the user's language code is taken from the locale environment variables: first the
 * parsing of one value, then which variable wins.
 */
#include "Platform/UserLanguage.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quill;

TEST(UserLanguage, TakesTheCodeAsTheEnvironmentWritesIt) {
    const struct {
        const char* lang;
        const char* code;
    } cases[] = {
        {"nb_NO.UTF-8", "nb"}, {"no_NO.UTF-8", "no"}, {"no", "no"},       {"pt_BR.UTF-8", "pt"}, {"zh_CN", "zh"},
        {"DE_de", "de"},       {"sr@latin", "sr"},    {"C", ""},          {"C.UTF-8", ""},       {"POSIX", ""},
        {"", ""},              {"français", ""},      {"x", ""},          {"deutsch", ""},
    };
    for (const auto& c : cases) {
        test::ScopedLocaleEnvironment locale(c.lang);
        EXPECT_EQ(userLanguageCode(), QString::fromUtf8(c.code)) << c.lang;
    }
}

TEST(UserLanguage, LanguageListThenLcAllThenLcMessagesThenLang) {
    // The weaker variables stay set while stronger ones are added, so each new answer shows
    // precedence.
    test::ScopedLocaleEnvironment locale("fr_FR.UTF-8");
    ::setenv("LC_MESSAGES", "it_IT.UTF-8", 1);
    EXPECT_EQ(userLanguageCode(), QStringLiteral("it"));
    ::setenv("LC_ALL", "es_ES.UTF-8", 1);
    EXPECT_EQ(userLanguageCode(), QStringLiteral("es"));
    ::setenv("LANGUAGE", "sv:de:en", 1);
    EXPECT_EQ(userLanguageCode(), QStringLiteral("sv")) << "the first entry of the list";
    ::setenv("LANGUAGE", "", 1);
    EXPECT_EQ(userLanguageCode(), QStringLiteral("es")) << "an empty LANGUAGE says nothing";
}
