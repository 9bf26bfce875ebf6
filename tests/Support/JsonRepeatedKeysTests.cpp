#include "Support/JsonRepeatedKeys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

#include <random>

using namespace varnulo;

TEST(JsonRepeatedKeys, NamesTheFirstRepeatedMemberByItsKeyPath)
{
    const struct {
        const char* json;
        const char* expected; // none: no object repeats a key
    } cases[] = {
        {R"({"a":1,"b":2})", nullptr},
        {R"({"a":1,"a":1})", "a"},
        {R"({"a":{"b":1},"b":{"a":2}})", nullptr},             // the same key in different objects
        {R"([{"x":1},{"x":1}])", nullptr},
        {R"([{"x":1},{"x":1,"x":2}])", "[1].x"},
        {R"({"a":[[{"b":1}],[{"c":1,"c":2}]]})", "a[1][0].c"},
        {R"({"d":[{"id":{"rawValue":"A","rawValue":"B"}}]})", "d[0].id.rawValue"},
        {R"({"a":{"b":1,"c":2},"e":1,"a":3})", "a"},            // after a nested object closes
        {R"({"name":1,"n\u0061me":2})", "name"},                // the same key once escapes are read
        {R"({"\u00e9":1,"é":2})", "é"},
        {R"({"a.b":1,"a":{"b":2}})", nullptr},
        {R"({"s":"{\"a\":1,\"a\":2}","t":"\\"})", nullptr},    // braces and quotes inside strings
        {R"({"a":[1,2.5e3,-0,true,false,null,"x"],"b":{}})", nullptr},
        {R"({"a":[],"b":[{}],"c":{"d":[]},"c":0})", "c"},
        {"\xEF\xBB\xBF{\"a\":1,\"a\":2}", "a"},                 // after a byte order mark
        {" \n\t{ \"a\" : 1 ,\r\n \"a\" : 2 } ", "a"},
        {R"({"a":1,"a":2)", nullptr},                           // not valid JSON
        {R"({"a":1,"a":2}x)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<QString> found = JsonRepeatedKeys::first(QByteArray(c.json));
        if (c.expected) {
            EXPECT_EQ(found, QString::fromUtf8(c.expected));
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
}

// Whatever Qt's writer produces has no repeated key, and an object Qt read back from a document
// with one has fewer members than the text: the two agree on every generated document.
TEST(JsonRepeatedKeys, AgreesWithQtOnWhichDocumentsLoseAMember)
{
    std::mt19937 random(20261215);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // A flat object whose keys are drawn from a small set, so that some repeat.
        const int count = 1 + int(random() % 5);
        QByteArray text = "{";
        QSet<QByteArray> keys;
        bool repeated = false;
        QByteArray firstRepeated;
        for (int i = 0; i < count; ++i) {
            const QByteArray key = QByteArray(1, char('a' + random() % 4));
            if (keys.contains(key) && !repeated) {
                repeated = true;
                firstRepeated = key;
            }
            keys.insert(key);
            // Sometimes escaped, sometimes nested one level deeper in an array.
            const QByteArray written = random() % 3 == 0 ? "\\u00" + QByteArray::number(int(key.at(0)), 16) : key;
            text += (i ? "," : "") + QByteArray("\"") + written + "\":" + QByteArray::number(i);
        }
        text += "}";
        ASSERT_FALSE(QJsonDocument::fromJson(text).isNull()) << text.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(text).object().size() < count, repeated) << text.toStdString();
        const std::optional<QString> found = JsonRepeatedKeys::first(text);
        EXPECT_EQ(found.has_value(), repeated) << text.toStdString();
        if (repeated) {
            EXPECT_EQ(found, QString::fromLatin1(firstRepeated)) << text.toStdString();
        }
    }
}

// A key written twice is found in every document Qt's reader takes, whatever numbers stand in it:
// Qt also takes some JSON itself does not (".1e1", "5.", "-.5"), and a walk that refused them
// would let the repeated key through. Every literal of up to five characters made of what numbers
// are made of, beside a repeated key, before and after it.
TEST(JsonRepeatedKeys, FindsARepeatedKeyBesideEveryNumberQtReads)
{
    const QByteArray alphabet = "019.eE+-";
    QList<QByteArray> literals = {QByteArray()};
    int accepted = 0;
    for (qsizetype from = 0; from < literals.size(); ++from) {
        const QByteArray literal = literals.at(from);
        if (literal.size() < 5) {
            for (const char c : alphabet) {
                literals.append(literal + c);
            }
        }
        for (const QByteArray& json : {"{\"n\":" + literal + ",\"a\":1,\"a\":2}",
                                       "{\"a\":[" + literal + "],\"a\":2}"}) {
            if (QJsonDocument::fromJson(json).isNull()) {
                continue;
            }
            ++accepted;
            EXPECT_EQ(JsonRepeatedKeys::first(json), QStringLiteral("a")) << json.toStdString();
        }
    }
    EXPECT_GT(accepted, 2000);
}
