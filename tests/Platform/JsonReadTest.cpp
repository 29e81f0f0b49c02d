/*
 * Checks the mapping between enum cases and their strings, and a reader that copies typed values
 * from a JSON object into variables. Each read reports whether it succeeded, and the reader keeps
 * the first error with its key and kind, after which further reads fail. A nested object is read
 * through a child reader, whose error reaches the parent by merge.
 */
#include "Platform/JsonRead.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <functional>

using namespace quill;

namespace {
enum class Shade { light, dark, dokument };
// The unnamed parameter only selects the overload. The table must stay in the namespace of Shade,
// because the templates in the header find it through the argument's type, and a new case needs an
// entry here.
constexpr auto rawValueTable(Shade) {
    return std::array{std::pair{Shade::light, "light"}, std::pair{Shade::dark, "dark"}, std::pair{Shade::dokument, "dokument"}};
}

QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }
}  // namespace

TEST(RawValue, MapsCasesBothWays) {
    EXPECT_EQ(rawValue(Shade::dokument), QStringLiteral("dokument"));
    EXPECT_EQ(enumFromRawValue<Shade>(u"dark"), Shade::dark);
    // Matching is case-sensitive, and without a fallback an unknown string gives an empty result.
    EXPECT_FALSE(enumFromRawValue<Shade>(u"Dark"));
    EXPECT_EQ(enumFromRawValue<Shade>(u"??", Shade::light), Shade::light);
    EXPECT_EQ(allCases<Shade>().size(), 3u);
}

TEST(JsonReader, MissingAndNullKeepDefaults) {
    JsonReader r(obj(R"({"b": null})"));
    double a = 1.5;
    bool b = true;
    std::optional<int> c = 3;
    EXPECT_TRUE(r.read(QStringLiteral("a"), a));
    EXPECT_TRUE(r.read(QStringLiteral("b"), b));
    EXPECT_TRUE(r.read(QStringLiteral("c"), c));
    EXPECT_EQ(a, 1.5);
    EXPECT_TRUE(b);
    // The key c is absent, yet the read empties the optional: unlike the plain double, it does not
    // keep its earlier 3.
    EXPECT_FALSE(c);
    EXPECT_EQ(r.presence(QStringLiteral("a")), JsonPresence::absent);
    EXPECT_EQ(r.presence(QStringLiteral("b")), JsonPresence::null);
    EXPECT_TRUE(r.contains(QStringLiteral("b")));
    EXPECT_TRUE(r.ok());
}

TEST(JsonReader, TypeAndRangeErrorsNameTheKey) {
    const QString k = QStringLiteral("k");
    int i = 0;
    bool b = false;
    Shade s = Shade::light;
    QUuid u;
    struct Case {
        const char* json;
        std::function<void(JsonReader&)> read;
        const char* key;
        JsonDecodeError::Kind kind;
    };
    // A wrong JSON type is a typeMismatch; the right type with an unusable value is an
    // invalidValue. So 1.5 and 1e300 are numbers that no int can hold, and a UUID in braces is
    // refused although it is a string.
    const Case cases[] = {
        {R"({"k": "1"})", [&](JsonReader& r) { r.read(k, i); }, "k", JsonDecodeError::Kind::typeMismatch},
        {R"({"k": 1.5})", [&](JsonReader& r) { r.read(k, i); }, "k", JsonDecodeError::Kind::invalidValue},
        {R"({"k": 1e300})", [&](JsonReader& r) { r.read(k, i); }, "k", JsonDecodeError::Kind::invalidValue},
        {R"({"k": 1})", [&](JsonReader& r) { r.read(k, b); }, "k", JsonDecodeError::Kind::typeMismatch},
        {R"({"k": "sepia"})", [&](JsonReader& r) { r.readEnum(k, s); }, "k", JsonDecodeError::Kind::invalidValue},
        {R"({"k": "{0e6f1c2a-0000-4000-8000-000000000000}"})", [&](JsonReader& r) { r.read(k, u); }, "k",
         JsonDecodeError::Kind::invalidValue},
        {R"({"k": "0e6f1c2a"})", [&](JsonReader& r) { r.read(k, u); }, "k", JsonDecodeError::Kind::invalidValue},
        {R"({"o": {"k": []}})",
         [&](JsonReader& r) {
             JsonReader inner = r.child(QStringLiteral("o"));
             double d = 0;
             inner.read(k, d);
             // The error sits in the inner reader until merge hands it to r, where its key must
             // give the whole path, o.k.
             r.merge(inner);
         },
         "o.k", JsonDecodeError::Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        JsonReader r(obj(c.json));
        c.read(r);
        ASSERT_FALSE(r.ok()) << c.json;
        EXPECT_EQ(r.error()->key, QString::fromLatin1(c.key)) << c.json;
        EXPECT_EQ(r.error()->kind, c.kind) << c.json;
    }
}

TEST(JsonReader, AcceptsValidValuesAndKeepsTheFirstError) {
    JsonReader r(obj(R"({"i": 3, "f": 0.25, "u": "0e6f1c2a-abcd-4000-8000-00000000000F", "e": "dokument", "x": "?"})"));
    int i = 0;
    float f = 0;
    QUuid u;
    Shade s = Shade::light;
    Shade fallback = Shade::dark;
    EXPECT_TRUE(r.read(QStringLiteral("i"), i));
    EXPECT_TRUE(r.read(QStringLiteral("f"), f));
    EXPECT_TRUE(r.read(QStringLiteral("u"), u));
    EXPECT_TRUE(r.readEnum(QStringLiteral("e"), s));
    // The string matches no case, so the fallback light replaces the dark already in the variable,
    // and this counts as success.
    EXPECT_TRUE(r.readEnumOr(QStringLiteral("x"), fallback, Shade::light));
    EXPECT_EQ(i, 3);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(u.toString(QUuid::WithoutBraces).toUpper(), QStringLiteral("0E6F1C2A-ABCD-4000-8000-00000000000F"));
    EXPECT_EQ(s, Shade::dokument);
    EXPECT_EQ(fallback, Shade::light);
    EXPECT_FALSE(r.require(QStringLiteral("missing"), i));
    EXPECT_FALSE(r.read(QStringLiteral("i"), i));  // a failed reader stays failed
    // Still the error from require: the failed read of i after it has not replaced it.
    EXPECT_EQ(r.error()->kind, JsonDecodeError::Kind::valueNotFound);
    // Valid JSON is not enough, the top level must be an object.
    EXPECT_FALSE(parseJsonObject("[1]").has_value());
    EXPECT_FALSE(parseJsonObject("{").has_value());
}
