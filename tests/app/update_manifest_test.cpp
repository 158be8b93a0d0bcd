/*
 * Checks how the text of an update manifest becomes fields and then a decision to offer the
 * update. The cutting of one field is tested alone first, then the whole path: the body's bytes
 * are decoded into the record's text, the fields are filled from that text, and the decision is
 * read from the filled record. That order matters, because each step works on what the one before
 * left in the record.
 */
#include "app/update_manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "net/http_request.h"

namespace {

// The texts are UTF-8 and become QString only in the comparison.
struct CutCase {
    const char* name;
    const char* text;
    const char* open;
    const char* close;
    const char* expected;
};

// The first opening tag is looked for, and the closing tag only behind it; without a closing tag
// the value runs to the end of the text. A missing field and an empty one both give an empty
// string, so a caller cannot tell them apart.
TEST(CutManifestField, Cases) {
    const CutCase cases[] = {
        {"plain", "【版本号】1.1【/版本号】", "【版本号】", "【/版本号】", "1.1"},
        {"empty text", "", "【版本号】", "【/版本号】", ""},
        {"no opening tag", "1.1【/版本号】", "【版本号】", "【/版本号】", ""},
        {"no closing tag runs to the end", "【版本号】1.1\r\n【强制更新】y", "【版本号】",
         "【/版本号】", "1.1\r\n【强制更新】y"},
        {"closing tag before the opening one is not seen", "【/版本号】x【版本号】2.0【/版本号】",
         "【版本号】", "【/版本号】", "2.0"},
        {"first of repeated fields wins", "【版本号】1【/版本号】【版本号】2【/版本号】",
         "【版本号】", "【/版本号】", "1"},
        {"nothing trimmed", "【版本号】 1.0\r\n【/版本号】", "【版本号】", "【/版本号】",
         " 1.0\r\n"},
        {"digest closed without bracket", "【MD5】abc【/MD5", "【MD5】", "【/MD5", "abc"},
        {"digest closed with bracket", "【MD5】abc【/MD5】", "【MD5】", "【/MD5", "abc"},
        {"half-width brackets are not tags", "[版本号]1.1[/版本号]", "【版本号】", "【/版本号】",
         ""},
        {"lower-case digest tag is not a tag", "【md5】abc【/md5】", "【MD5】", "【/MD5", ""},
        {"empty value", "【强制更新】【/强制更新】", "【强制更新】", "【/强制更新】", ""},
        {"opening tag inside an earlier value",
         "【更新内容】see 【版本号】9【/版本号】【/更新内容】", "【版本号】", "【/版本号】", "9"},
    };
    for (const CutCase& c : cases) {
        EXPECT_EQ(cut_manifest_field(QString::fromUtf8(c.text), QString::fromUtf8(c.open),
                                     QString::fromUtf8(c.close)),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST(UpdateManifest, CutsEveryField) {
    // The customary layout with the optional lines, the signature's among
    // them; without the signature line every other field is the same.
    const char* const signature_line = "【签名】c2lnbmF0dXJl+/==【/签名】\r\n";
    // The signature line is spliced in as a whole so that it can be taken out again below, leaving
    // the other bytes as they were.
    const std::string body =
        std::string("【版本号】1.1【/版本号】\r\n") + signature_line +
        "【强制更新】y【/强制更新】\r\n"
        "【更新地址】http://127.0.0.1/CL/program【/更新地址】\r\n"
        "【更新内容】1、修复崩溃问题。\r\n2、修复闪退问题。\r\n【/更新内容】\r\n"
        "【MD5】9e107d9d372bb6826bd81d3542a419d6【/MD5】\r\n";
    UpdateManifestRecord record;
    record.text = ResponseBodyText(QByteArray::fromStdString(body));
    FillManifestFields(record);
    EXPECT_EQ(record.version, QStringLiteral("1.1"));
    EXPECT_EQ(record.force_update, QStringLiteral("y"));
    EXPECT_EQ(record.download_url, QStringLiteral("http://127.0.0.1/CL/program"));
    // Line breaks inside the notes and the one before the closing tag belong to the value.
    EXPECT_EQ(record.release_notes, QStringLiteral("1、修复崩溃问题。\r\n2、修复闪退问题。\r\n"));
    EXPECT_EQ(record.md5, QStringLiteral("9e107d9d372bb6826bd81d3542a419d6"));
    EXPECT_EQ(record.signature, QStringLiteral("c2lnbmF0dXJl+/=="));

    std::string unsigned_body = body;
    unsigned_body.erase(unsigned_body.find(signature_line), std::string(signature_line).size());
    UpdateManifestRecord unsigned_record;
    // Set beforehand to show that filling overwrites a field whose tag is absent, so a reused
    // record keeps no old signature.
    unsigned_record.signature = QStringLiteral("left over");
    unsigned_record.text = ResponseBodyText(QByteArray::fromStdString(unsigned_body));
    FillManifestFields(unsigned_record);
    EXPECT_TRUE(unsigned_record.signature.isEmpty());
    EXPECT_EQ(unsigned_record.version, record.version);
    EXPECT_EQ(unsigned_record.release_notes, record.release_notes);
    EXPECT_EQ(unsigned_record.md5, record.md5);
}

// An update is offered when the version is not empty and its text differs from "1.0". Nothing is
// parsed or ordered: "0.9" is offered although it is lower, and "1.00" or " 1.0" count as
// different versions.
TEST(UpdateManifest, DecisionFollowsExactVersionText) {
    struct {
        const char* body;
        bool offered;
    } cases[] = {
        {"【版本号】1.0【/版本号】", false},
        {"", false},
        {"no tags at all", false},
        {"【版本号】【/版本号】", false},
        {"【版本号】1.1【/版本号】", true},
        {"【版本号】 1.0【/版本号】", true},
        {"【版本号】1.0\r\n【/版本号】", true},
        {"【版本号】1.00【/版本号】", true},
        {"【版本号】0.9【/版本号】", true},
        {"【版本号】1.0", false},  // no closing tag: the rest of the text is "1.0"
        {"【版本号】1.0 and more", true},
    };
    for (const auto& c : cases) {
        UpdateManifestRecord record;
        record.text = ResponseBodyText(QByteArray(c.body));
        FillManifestFields(record);
        EXPECT_EQ(UpdateOffered(record), c.offered) << c.body;
    }
}

TEST(UpdateManifest, BodyDecoding) {
    // A zero byte ends the text; fields after it are not seen.
    const QByteArray with_zero("【版本号】1.1【/版本号】\0【MD5】ab【/MD5】", 47);
    UpdateManifestRecord record;
    record.text = ResponseBodyText(with_zero);
    FillManifestFields(record);
    EXPECT_EQ(record.version, QStringLiteral("1.1"));
    EXPECT_TRUE(record.md5.isEmpty());

    // Invalid UTF-8 decodes to U+FFFD without hiding the tags around it.
    EXPECT_EQ(ResponseBodyText(QByteArray("a\xff"
                                          "b")),
              QStringLiteral("a\uFFFDb"));

    // A UTF-8 byte-order mark is a character in front of the text; the
    // fields are cut by their tags all the same.
    record = {};
    // The three bytes of the mark decode to the single character U+FEFF, which stays in the text.
    record.text = ResponseBodyText(QByteArray("\xEF\xBB\xBF【版本号】1.1【/版本号】"));
    FillManifestFields(record);
    EXPECT_EQ(record.text, QStringLiteral("\uFEFF【版本号】1.1【/版本号】"));
    EXPECT_EQ(record.version, QStringLiteral("1.1"));

    // UTF-16 (with a byte-order mark) has no recognisable tag.
    const QString utf16_text = QStringLiteral("【版本号】1.1【/版本号】");
    // The mark is the little-endian one, and the units below are copied in the machine's own byte
    // order, so the two agree on a little-endian machine.
    QByteArray utf16("\xff\xfe", 2);
    // size() counts 16-bit units and append() wants bytes: the 14 units here make 28 bytes behind
    // the 2 of the mark.
    utf16.append(reinterpret_cast<const char*>(utf16_text.utf16()), utf16_text.size() * 2);
    record = {};
    record.text = ResponseBodyText(utf16);
    FillManifestFields(record);
    EXPECT_TRUE(record.version.isEmpty());
    // An undecodable manifest leaves the version empty, which counts as no update and not as a
    // different version.
    EXPECT_FALSE(UpdateOffered(record));
}

}  // namespace
