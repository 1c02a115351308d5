// The names of update files and the versions that the console accepts are the ones the publishing
// script accepts: both are held to one table (data/UpdateNames.json), the script's rules through
// its own functions and, for whatever a folder can hold, through a whole run of the script.

#include "platform/update/UpdateInfo.h"
#include "tests/common/TestSupport.h"
#include "tests/update/UpdateFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One row of the table: a text and whether both the console and the publishing script are meant to
// accept it.
struct NameRow
{
    QString text;
    bool accepted;
};

struct NameTable
{
    QList<NameRow> names;
    QList<NameRow> versions;
};

// A row without text reads as an empty string and one without accepted reads as false, because
// looking up a missing key in a JSON object gives an undefined value.
QList<NameRow> Rows(const QJsonArray& Array)
{
    QList<NameRow> rows;
    for (const QJsonValue& row : Array)
        rows.append({row[QStringLiteral("text")].toString(), row[QStringLiteral("accepted")].toBool()});
    return rows;
}

NameTable LoadTable()
{
    QFile file(SourcePath(QStringLiteral("tests/update/data/UpdateNames.json")));
    // A missing or unreadable table yields empty lists, which SetUp then fails on, so no test can
    // pass by looping over nothing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    return {Rows(table[QStringLiteral("names")].toArray()), Rows(table[QStringLiteral("versions")].toArray())};
}

std::string Shown(const QString& Text)
{
    QString shown;
    for (const QChar character : Text)
        shown += character.unicode() >= 0x20 && character.unicode() < 0x7f
                     ? QString(character)
                     : QStringLiteral("\\u%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
    return '"' + shown.toStdString() + '"';
}

// A signed-looking information file with one file of that name and that version.
QByteArray Document(const QString& Name, const QString& Version)
{
    // Every field except the one name or the version is fixed, so rows differ only in the text
    // under test; the entry's size and hash come from FileEntry over the content abc.
    const QJsonObject document{
        {QStringLiteral("format"), 1},
        {QStringLiteral("infoFile"), QStringLiteral("TVPRO_MB.INF")},
        {QStringLiteral("version"), Version},
        {QStringLiteral("whatsNew"), QString()},
        {QStringLiteral("files"), QJsonArray{FileEntry({Name, "abc"}, QStringLiteral("f"))}},
    };
    return QJsonDocument(document).toJson();
}

class UpdateNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_table.names.isEmpty());
        ASSERT_FALSE(m_table.versions.isEmpty());
        // The table carries halves of surrogate pairs through its escapes; if they were lost on
        // the way in, the rows about them would prove nothing.
        const bool hasHalfPair = std::any_of(m_table.names.cbegin(), m_table.names.cend(),
                                             [](const NameRow& Row) { return !Row.text.isValidUtf16(); });
        ASSERT_TRUE(hasHalfPair);
    }

    // Loaded anew for every test, because each test gets its own fixture object, and loaded before
    // SetUp checks it.
    NameTable m_table = LoadTable();
};

TEST_F(UpdateNamesTest, TheConsoleFollowsTheTable)
{
    for (const NameRow& row : m_table.names) {
        // Each name goes through both the lone name check and a full parse of an information
        // document, so the two must agree with the table and with each other.
        EXPECT_EQ(IsConfinedFileName(row.text), row.accepted) << Shown(row.text);
        TUpdateInfo info;
        QString error;
        EXPECT_EQ(
            ParseUpdateInfo(Document(row.text, QStringLiteral("2.0.7.0")), QStringLiteral("TVPRO_MB.INF"), info, error),
            row.accepted)
            << Shown(row.text) << " " << error.toStdString();
    }
    for (const NameRow& row : m_table.versions) {
        // A null UpdateVersion is taken as the refusal of that version text.
        EXPECT_EQ(!UpdateVersion(row.text).isNull(), row.accepted) << Shown(row.text);
        TUpdateInfo info;
        QString error;
        EXPECT_EQ(ParseUpdateInfo(Document(QStringLiteral("a"), row.text), QStringLiteral("TVPRO_MB.INF"), info, error),
                  row.accepted)
            << Shown(row.text) << " " << error.toStdString();
    }
}

TEST_F(UpdateNamesTest, ARefusedNameIsRefusedForWhatItHolds)
{
    const struct
    {
        const char16_t* name;
        const char* reason;
    } cases[] = {
        {u"a\u0085b", "holds a control character"},
        {u"a\xd800", "holds half of a surrogate pair"},
        {u"a/../../b", "leads outside the program's folder"},
        {u"a\\b", "holds a backslash"},
        {u".update-data/table.csv", "begins with \".update-\", which the console keeps for its own update folders"},
    };
    // The reason text is compared whole, so any change of wording in FileNameFault also fails
    // here.
    for (const auto& c : cases)
        EXPECT_EQ(FileNameFault(QString::fromUtf16(c.name)), QString::fromLatin1(c.reason)) << c.reason;
}

TEST_F(UpdateNamesTest, ThePublishersRulesFollowTheTable)
{
    // The script's own functions, fed the same table file.
    const QString script = QStringLiteral(R"(
import json, sys
sys.path.insert(0, sys.argv[1])
import qms_publish_update as publisher
with open(sys.argv[2], encoding="utf-8") as handle:
    table = json.load(handle)
print(json.dumps({"names": [publisher.name_fault(row["text"]) is None for row in table["names"]],
                  "versions": [publisher.valid_version(row["text"]) for row in table["versions"]]}))
)");
    // The tools folder is put first on Python's import path, so the publisher module is imported
    // from this source tree; the verdicts come back on standard output as two lists of booleans in
    // table order.
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, SourcePath(QStringLiteral("tools")),
                                             SourcePath(QStringLiteral("tests/update/data/UpdateNames.json"))});
    ASSERT_TRUE(python.waitForFinished(60000));
    // The exit code is asserted with the script's standard error attached, so an import or syntax
    // failure is shown instead of an empty result.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject verdicts = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const QJsonArray names = verdicts[QStringLiteral("names")].toArray();
    const QJsonArray versions = verdicts[QStringLiteral("versions")].toArray();
    // The lengths must match first, because verdicts are paired with table rows by index alone.
    ASSERT_EQ(names.size(), m_table.names.size());
    ASSERT_EQ(versions.size(), m_table.versions.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i].toBool(), m_table.names[i].accepted) << Shown(m_table.names[i].text);
    for (qsizetype i = 0; i < versions.size(); ++i)
        EXPECT_EQ(versions[i].toBool(), m_table.versions[i].accepted) << Shown(m_table.versions[i].text);
}

TEST_F(UpdateNamesTest, WhatThePublisherWritesTheConsoleReads)
{
    // Whole runs of the script for every version and every name that a folder can hold as a file.
    const auto publishedAndRead = [](const QString& Name, const QString& Version) {
        // Each run gets its own temporary server folder. A refusal by the script returns false,
        // which is then compared with the row; anything the script does publish must also be read
        // by the console, and that is expected separately, so a name that is published but refused
        // fails even in a row marked as refused.
        QTemporaryDir server;
        if (!PublishUpdate(UpdateFixture::MakerKey(), server.path(), Version, QStringLiteral("news"),
                           {{Name, "content"}}))
            return false;
        TUpdateInfo info;
        QString error;
        const bool read = ParseUpdateInfo(ReadFile(server.path() + QLatin1String(kInfoPath)),
                                          QStringLiteral("TVPRO_MB.INF"), info, error);
        EXPECT_TRUE(read) << "published but refused: " << Shown(Name) << " " << Shown(Version) << " "
                          << error.toStdString();
        return read;
    };
    // The key is checked here because this fixture does not run UpdateFixture's SetUp, which would
    // otherwise check it.
    ASSERT_TRUE(UpdateFixture::MakerKey().Ok());
    for (const NameRow& row : m_table.versions)
        EXPECT_EQ(publishedAndRead(QStringLiteral("QMTVPRO_MB"), row.text), row.accepted) << Shown(row.text);
    for (const NameRow& row : m_table.names) {
        // Only names that can stand as a real path are published: valid UTF-16, no NUL, and no
        // empty, . or .. part. For example a/../../b and a//b are skipped, because a folder cannot
        // hold a file under that exact name.
        const QStringList parts = row.text.split(u'/');
        const bool holdable = row.text.isValidUtf16() && !row.text.contains(QChar(0)) &&
                              std::none_of(parts.cbegin(), parts.cend(), [](const QString& Part) {
                                  return Part.isEmpty() || Part == u"." || Part == u"..";
                              });
        if (holdable) {
            EXPECT_EQ(publishedAndRead(row.text, QStringLiteral("2.0.7.0")), row.accepted) << Shown(row.text);
        }
    }
}

} // namespace
